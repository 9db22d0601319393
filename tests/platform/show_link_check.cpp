// Built, never run: the show's entry linked with the emulated PC alone. The show reaches its
// machine only through platform/pc.h, so nothing else may be needed to link it; a call into
// the host side or a back end from control/, scenes/, gfx/ or music/ fails this link.
#include "control/startup.h"

int main() {
  Mode13Main();
  return 0;
}
