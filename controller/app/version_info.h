#pragma once
// The program's version data: the twelve standard entries, compiled in from the build.

#include <array>
#include <cstdint>
#include <string>

class CVersionInfo final {
 public:
  enum Entry {
    kComments,
    kCompanyName,
    kFileDescription,
    kFileVersion,
    kInternalName,
    kLegalCopyright,
    kLegalTrademarks,
    kOriginalFilename,
    kPrivateBuild,
    kProductName,
    kProductVersion,
    kSpecialBuild,
    kEntryCount
  };
  static constexpr std::uint32_t kErrorNoMemory = 10000;
  static constexpr std::uint32_t kErrorNoArgument = 10001;

  // Reads the build's entries; true on success. A source with a missing entry fails.
  bool Load();
  // For tests: load from given entries (nullptr = missing).
  bool LoadFrom(const std::array<const char*, kEntryCount>& entries);

  bool IsValid() const { return m_valid; }
  const std::string& Text(Entry entry) const { return m_entries[entry]; }
  const std::string& Description() const { return m_entries[kFileDescription]; }
  const std::string& LegalNotice() const { return m_entries[kLegalCopyright]; }
  // Up to four numbers of "ProductVersion" split at ","; missing pieces leave the outputs as
  // they are. False when the data is not loaded.
  bool VersionNumbers(int* major, int* minor, int* third = nullptr, int* fourth = nullptr) const;
  std::uint32_t LastError() const { return m_lastError; }

 private:
  bool m_valid = false;
  std::array<std::string, kEntryCount> m_entries;
  std::uint32_t m_lastError = 0;
};
