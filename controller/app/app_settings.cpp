/*
 * Asks Qt for the home folder on each call.
 */
#include "app_settings.h"

#include <QDir>

namespace settings {

QString DefaultCurrentDirectory() {
  return QDir::homePath();
}

}  // namespace settings
