/*
 * Fills the version texts from constants compiled into the program and splits the product version
 * into numbers, which VersionNumbers gives out after a successful load.
 */
#include "version_info.h"

#include <cstdlib>
#include <sstream>

#include "version_data.h"

bool CVersionInfo::Load() {
  // Texts are matched to Entry by position alone, so a new enumerator needs its text at the same
  // place here.
  return LoadFrom({"USB television recorder controller", "Orvane", "TaviCtrl", TAVI_PRODUCT_VERSION,
                   "TaviCtrl", "Copyright (C) Orvane", "", "tavictrl", "", "TaviCtrl",
                   TAVI_PRODUCT_VERSION, ""});
}

bool CVersionInfo::LoadFrom(const std::array<const char*, kEntryCount>& entries) {
  m_valid = false;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (entries[i] == nullptr) {
      m_lastError = kErrorNoArgument;
      return false;
    }
    m_entries[i] = entries[i];
  }
  m_valid = true;
  return true;
}

bool CVersionInfo::VersionNumbers(int* major, int* minor, int* third, int* fourth) const {
  if (!m_valid) {
    return false;
  }
  int* outputs[4] = {major, minor, third, fourth};
  std::istringstream pieces(m_entries[kProductVersion]);
  std::string piece;
  // std::getline keeps no hidden state between calls, so no lock is needed around the split.
  for (int i = 0; i < 4 && std::getline(pieces, piece, ','); ++i) {
    // A null output still uses up its piece, so later numbers keep their places.
    if (outputs[i] != nullptr) {
      *outputs[i] = std::atoi(piece.c_str());
    }
  }
  return true;
}
