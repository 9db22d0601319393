// The picture in the window: the frame drawn 4:3 and letterboxed at the chosen scaling (the
// sharp step done here or by the renderer, whichever is cheaper), the text mode composed once
// and only its cursor redrawn, and the text over the picture (pause, help, volume).
#include <algorithm>
#include <cstring>

#include "platform/backends/window/window.h"

namespace pc::realtime {

void Window::DrawOverlay(int outWidth, int outHeight) {
  if (!overlay_.empty() && overlayUntil_ && SDL_TICKS_PASSED(SDL_GetTicks(), overlayUntil_)) {
    overlay_.clear();
    overlayUntil_ = 0;
  }
  if (overlay_.empty() || !settings_.textFont) return;
  if (overlay_ != overlayDrawn_ || !overlayTexture_) {
    // White glyphs of the text font (9 x 16 cells) on an opaque dark box with a margin of one
    // cell and a grey frame: over text mode (the dialog) as over a picture, nothing of what is
    // under it shows through.
    int columns = 0, lines = 1, column = 0;
    for (char c : overlay_) {
      if (c == '\n') {
        ++lines;
        column = 0;
      } else {
        columns = std::max(columns, ++column);
      }
    }
    overlayWidth_ = (columns + 2) * 9;
    overlayHeight_ = (lines + 1) * 16;
    std::vector<std::uint32_t> argb(std::size_t(overlayWidth_ * overlayHeight_), 0xFF101018u);
    for (int x = 0; x < overlayWidth_; ++x)
      argb[std::size_t(x)] = argb[std::size_t((overlayHeight_ - 1) * overlayWidth_ + x)] = 0xFF808080u;
    for (int y = 0; y < overlayHeight_; ++y)
      argb[std::size_t(y * overlayWidth_)] = argb[std::size_t(y * overlayWidth_ + overlayWidth_ - 1)] = 0xFF808080u;
    int x0 = 9, y0 = 8;
    for (char c : overlay_) {
      if (c == '\n') {
        x0 = 9;
        y0 += 16;
        continue;
      }
      const std::uint8_t* glyph = settings_.textFont + 16 * static_cast<std::uint8_t>(c);
      for (int r = 0; r < 16; ++r)
        for (int b = 0; b < 8; ++b)
          if (glyph[r] & (0x80 >> b)) argb[std::size_t((y0 + r) * overlayWidth_ + x0 + b)] = 0xFFFFFFFFu;
      x0 += 9;
    }
    if (overlayTexture_) SDL_DestroyTexture(overlayTexture_);
    overlayTexture_ =
        SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STATIC, overlayWidth_, overlayHeight_);
    if (!overlayTexture_) return;
    SDL_SetTextureBlendMode(overlayTexture_, SDL_BLENDMODE_BLEND);
    SDL_UpdateTexture(overlayTexture_, nullptr, argb.data(), overlayWidth_ * 4);
    overlayDrawn_ = overlay_;
  }
  // Twice the font's size from 640 pixels of width on, in the top left corner.
  const int k = outWidth >= 640 && outHeight >= 480 ? 2 : 1;
  const SDL_Rect where{8 * k, 8 * k, overlayWidth_ * k, overlayHeight_ * k};
  SDL_RenderCopy(renderer_, overlayTexture_, nullptr, &where);
}

// The picture on the screen now as PNG files in the current folder: the exact one (320 x 200,

void Window::Present() {
  const Frame& frame = *shown_;
  int outWidth = 0, outHeight = 0;
  SDL_GetRendererOutputSize(renderer_, &outWidth, &outHeight);
  if (frame.mode == 0x13 || !targets_) {
    Compose(frame, true, nullptr, outWidth, outHeight);
    DrawOverlay(outWidth, outHeight);
    SDL_RenderPresent(renderer_);
    return;
  }
  // Text mode: the screen is composed once without the cursor and kept; while only the
  // cursor blinks, each refresh is that picture and the cursor's bar over it.
  if (!composed_ || !composedValid_ || composedWidth_ != outWidth || composedHeight_ != outHeight ||
      !SameUnderCursor(frame, *composedFrame_)) {
    if (!composed_ || composedWidth_ != outWidth || composedHeight_ != outHeight) {
      if (composed_) SDL_DestroyTexture(composed_);
      composed_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_TARGET, outWidth, outHeight);
      composedWidth_ = outWidth;
      composedHeight_ = outHeight;
      if (composed_) SDL_SetTextureBlendMode(composed_, SDL_BLENDMODE_NONE);
    }
    if (!composed_) {
      Compose(frame, true, nullptr, outWidth, outHeight);
      DrawOverlay(outWidth, outHeight);
      SDL_RenderPresent(renderer_);
      return;
    }
    Compose(frame, false, composed_, outWidth, outHeight);
    *composedFrame_ = frame;
    composedValid_ = true;
    composedContent_ =
        TextContentRect(frame, settings_.textFont, LayoutFor(outWidth, outHeight, kTextWidth, kTextHeight));
  }
  // A software renderer spends most of a refresh on copying a texture to the whole window;
  // clearing is far cheaper, so only the part that is not black is copied over a clear
  // (the same picture: the rest of the composed screen is black).
  SDL_SetRenderTarget(renderer_, nullptr);
  SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
  SDL_RenderClear(renderer_);
  if (composedContent_.width > 0 && composedContent_.height > 0) {
    const SDL_Rect part{composedContent_.x, composedContent_.y, composedContent_.width, composedContent_.height};
    SDL_RenderCopy(renderer_, composed_, &part, &part);
  }
  if (CursorShown(frame)) {
    const Rect r = CursorRect(frame, LayoutFor(outWidth, outHeight, kTextWidth, kTextHeight));
    const std::uint32_t colour = CursorColour(frame);
    SDL_SetRenderDrawColor(renderer_, Uint8(colour >> 16), Uint8(colour >> 8), Uint8(colour), 255);
    const SDL_Rect bar{r.x, r.y, r.width, r.height};
    SDL_RenderFillRect(renderer_, &bar);
  }
  DrawOverlay(outWidth, outHeight);
  SDL_RenderPresent(renderer_);
}

void Window::Compose(const Frame& frame, bool withCursor, SDL_Texture* target, int outWidth, int outHeight) {
  const int width = PictureWidth(frame), height = PictureHeight(frame);
  SDL_Texture* source = frame.mode == 0x13 ? mode13_ : text_;
  if (frame.mode == 0x13) RenderMode13(frame, pixels_.data());
  else RenderText(frame, settings_.textFont, pixels_.data(), withCursor);

  const Layout layout = LayoutFor(outWidth, outHeight, width, height);
  const SDL_Rect destination{layout.x, layout.y, layout.width, layout.height};
  // When the picture fills the rectangle exactly nearest-neighbour alone is right; when it is
  // not enlarged at all smoothing alone is; only in between is there a sharp step first.
  const bool exact = layout.sharpWidth == layout.width && layout.sharpHeight == layout.height;
  const bool unscaled = layout.sharpWidth == width && layout.sharpHeight == height;
  using Scaling = live::WindowOptions::Scaling;
  const bool nearest = settings_.scaling == Scaling::kNearest || (settings_.scaling == Scaling::kSharp && exact);
  const bool sharpStep = settings_.scaling == Scaling::kSharp && !exact && !unscaled;
  SDL_Texture* last = source;
  // The texture between the picture and the window: (re)made at the size given.
  auto between = [this](int w, int h, SDL_ScaleMode mode) {
    if (!sharp_ || sharpWidth_ != w || sharpHeight_ != h) {
      if (sharp_) SDL_DestroyTexture(sharp_);
      sharp_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, w, h);
      sharpWidth_ = w;
      sharpHeight_ = h;
      if (sharp_) SDL_SetTextureBlendMode(sharp_, SDL_BLENDMODE_NONE);
    }
    if (sharp_) SDL_SetTextureScaleMode(sharp_, mode);
    return sharp_ != nullptr;
  };
  // Drawn in software: the whole scaling here, into a texture of the rectangle's size that
  // the renderer then only copies. Otherwise only the nearest-neighbour step to the whole
  // multiple is done here (ScaleSharp with an exact layout), and the renderer smooths that
  // to the final size in its one pass.
  const bool scaledHere = scalesItself_ ? settings_.scaling == Scaling::kSharp && !nearest : sharpStep;
  if (scaledHere) {
    const Layout step =
        scalesItself_ ? layout
                      : Layout{0, 0, layout.sharpWidth, layout.sharpHeight, layout.sharpWidth, layout.sharpHeight};
    void* locked = nullptr;
    int pitch = 0;
    if (between(step.width, step.height, scalesItself_ ? SDL_ScaleModeNearest : SDL_ScaleModeLinear) &&
        SDL_LockTexture(sharp_, nullptr, &locked, &pitch) == 0) {
      ScaleSharp(pixels_.data(), width, height, step, sharpScaling_, static_cast<std::uint32_t*>(locked),
                 std::size_t(pitch));
      SDL_UnlockTexture(sharp_);
      last = sharp_;
    }
  }
  if (last == source) {
    SDL_UpdateTexture(source, nullptr, pixels_.data(), width * 4);
    SDL_SetTextureScaleMode(source, nearest ? SDL_ScaleModeNearest : SDL_ScaleModeLinear);
  }
  SDL_SetRenderTarget(renderer_, target);
  SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
  SDL_RenderClear(renderer_);
  SDL_RenderCopy(renderer_, last, nullptr, &destination);
  SDL_SetRenderTarget(renderer_, nullptr);
}

}  // namespace pc::realtime
