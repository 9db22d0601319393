// mode13-artmake: makes the show's pictures, texture, sprite frames and square-root table.
//
//   mode13-artmake OUTPUT_FOLDER [PREVIEW_FOLDER]
//
// Writes "squaroot.tbl", "mess.tga", "zen1.pcx", "master.pcx", "auvod.pcx", "never.pcx" and
// "diemdzi.spr", "diemdzi1.spr" .. "diemdzi3.spr" into OUTPUT_FOLDER. With PREVIEW_FOLDER it
// also writes PPM pictures of each file as the show sees it, under each palette it is shown
// with. Exit code 0 when every file was written, 1 otherwise (no half-written file is left).
#include <cstdio>
#include <string>
#include <vector>

#include "data/art/pictures.h"
#include "data/art/previews.h"
#include "tools/program_args.h"

namespace {

constexpr const char* kUsage =
    "Usage: mode13-artmake OUTPUT_FOLDER [PREVIEW_FOLDER]\n"
    "Makes the show's pictures, texture, sprite frames and square-root table in OUTPUT_FOLDER\n"
    "(made if missing; its parent must exist). With PREVIEW_FOLDER, also PPM pictures of each\n"
    "file under each palette the show puts it under.\n";

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args = tools::PlainArguments(argc, argv, "mode13-artmake", kUsage);
  if (args.empty() || args.size() > 2) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  const std::string out = args[0];
  for (const std::string& folder : args) {
    const std::string problem = tools::MakeOutputFolder(folder);
    if (!problem.empty()) {
      std::fprintf(stderr, "mode13-artmake: %s\n", problem.c_str());
      return 1;
    }
  }
  using namespace art;
  const Picture auvod = MakeAuvod(), master = MakeMaster(), zen = MakeZen();
  const Picture texture = MakeTexture(), never = MakeNever();
  const std::array<Image, 4> sprites = MakeSprites();

  bool ok = WriteFile(out + "/squaroot.tbl", MakeSqrtTable());
  ok = WriteFile(out + "/mess.tga", EncodeTga(texture.image, texture.palette)) && ok;
  ok = WriteFile(out + "/zen1.pcx", EncodePcx(zen.image, zen.palette)) && ok;
  ok = WriteFile(out + "/master.pcx", EncodePcx(master.image, master.palette)) && ok;
  ok = WriteFile(out + "/auvod.pcx", EncodePcx(auvod.image, auvod.palette)) && ok;
  ok = WriteFile(out + "/never.pcx", EncodePcx(never.image, never.palette)) && ok;
  const char* const spriteNames[4] = {"diemdzi.spr", "diemdzi1.spr", "diemdzi2.spr", "diemdzi3.spr"};
  for (int k = 0; k < 4; ++k) ok = WriteFile(out + "/" + spriteNames[k], sprites[k].pixels) && ok;

  if (args.size() == 2) ok = WritePreviews(args[1], auvod, master, zen, texture, never, sprites) && ok;
  if (!ok) std::fprintf(stderr, "%s: not every file could be written into %s\n", argv[0], out.c_str());
  return ok ? 0 : 1;
}
