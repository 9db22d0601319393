/*
 * Puts bare names in the data folder; an empty folder changes nothing.
 */
#include "platform/files.h"

namespace pc {

std::string Files::PathOf(const std::string& name) const {
  if (name.find('/') != std::string::npos || folder_.empty()) return name;
  return folder_ + "/" + name;
}

}  // namespace pc
