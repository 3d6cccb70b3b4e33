#pragma once
// Writes a recording's picture (the decoder's ThumbnailBitmap: BGR rows, top row first) as a
// 24-bit BMP or an RGB PNG file, chosen by the extension of the path (".bmp", ".png", any
// case). The file is written as PATH.part and renamed when complete.

#include <string>

#include "thumbnail_decoder.h"

enum class PictureFormat { kBmp, kPng, kUnknown };

PictureFormat PictureFormatOf(const std::string& path);

// False with `error` set; nothing is left under `path` then.
bool WritePictureFile(const std::string& path, const ThumbnailBitmap& bitmap, std::string& error);
