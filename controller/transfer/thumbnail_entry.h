#pragma once
// One entry of the document's thumbnail cache: a picture and the title it belongs to.

#include <string>

#include "dib_image.h"

struct ThumbnailEntry {
  DibImage m_picture;
  std::string m_title;  // CP932 bytes
};
