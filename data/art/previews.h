// previews.h: pictures of the made files as the show sees them, for the people who draw them.
#pragma once

#include <array>
#include <string>

#include "data/art/pictures.h"

namespace art {

// Writes PPM previews into `folder`; false (with a message) when one cannot be written.
bool WritePreviews(const std::string& folder, const Picture& auvod, const Picture& master, const Picture& zen,
                   const Picture& texture, const Picture& never, const std::array<Image, 4>& sprites);

}  // namespace art
