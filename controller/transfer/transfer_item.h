#pragma once
// One file of a transfer between this computer and the recorder, as the transfer dialog takes it
// and hands it back in its lists of sent or received and failed files. The receive and send
// flows, one file or many, build their lists of these.

#include <QString>
#include <cstdint>
#include <string>

enum class TransferDirection : int {
  kReceive = 0,  // recorder to this computer
  kSend = 1,     // this computer to the recorder
};

struct TransferItem {
  std::string m_remoteName;  // the recording's title on the recorder (CP932 bytes)
  QString m_localPath;       // the .m2t file on this computer
  std::uint32_t m_sizeKib = 0;
  std::uint32_t m_duration = 0;  // seconds; a send leaves it 0
  // A receive: 1 writes an .mpg file beside the .m2t while it arrives. In an item of the
  // failed list: the failure code (-9 a locked recording of the name, else the link's error).
  int m_convert = 0;
  // An item of the failed list: why, as the user reads it (the link's or the system's text).
  QString m_failure;
};

// The size of a file to send as the transfer counts it: whole kilobytes plus one (1024 bytes
// give 2, an empty file 1).
inline std::uint32_t SendSizeKib(std::int64_t length) {
  return static_cast<std::uint32_t>(length / 1024 + 1);
}

// The .mpg file written beside a received .m2t: every ".m2t" (exactly these letters) of the
// file name becomes ".mpg"; a name without one gets ".mpg" appended, so that the conversion
// never writes onto the file it reads. The folders of the path stay as they are: the .mpg file
// is always written beside the .m2t file.
inline QString MpgPathOf(const QString& m2t_path) {
  const qsizetype slash = m2t_path.lastIndexOf(u'/') + 1;
  QString name = m2t_path.mid(slash);
  if (!name.contains(QStringLiteral(".m2t"), Qt::CaseSensitive)) {
    return m2t_path + QStringLiteral(".mpg");
  }
  name.replace(QStringLiteral(".m2t"), QStringLiteral(".mpg"), Qt::CaseSensitive);
  return m2t_path.left(slash) + name;
}
