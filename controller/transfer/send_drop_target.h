#pragma once
// The multi-file send dialog as a drop target: a drag that carries at least one .m2t file (any
// letter case) is offered the copy effect; a drop of a file list hands the files to the dialog.

#include <QObject>
#include <QStringList>
#include <functional>

class QMimeData;
class QWidget;

class CSendDropTarget final : public QObject {
 public:
  using DropHandler = std::function<void(const QStringList&)>;

  CSendDropTarget() = default;

  // Binds the target to `window`, whose drops go to `handler`; false when there is no window.
  bool Register(QWidget* window, DropHandler handler);
  // Whether the dragged data carries a file list with a file whose extension is m2t.
  static bool CarriesSendableFile(const QMimeData* data);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QWidget* m_window = nullptr;
  DropHandler m_handler;
};
