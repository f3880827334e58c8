/*
 * Shows a tip in a message box that stays on top, blocks no other window and does not activate
 * itself. open_ refers to the latest box, which a newer tip replaces. A click on the button
 * reports whether the user wants such tips suppressed.
 */
#include "mivela/ime/EngineTipAlert.h"

#include <QCheckBox>
#include <QMessageBox>
#include <QPushButton>

namespace mivela {

void EngineTipAlert::present(const std::string& title, const std::string& message, const std::string& buttonTitle,
                             const std::string& suppressionTitle, std::function<void(bool suppress)> completion) {
  // The newer tip takes the older one's place; the older one's completion
  // never runs.
  if (open_) {
    open_->hide();
    // Deleted later, not at once, so that a call from the old box's own click handler does not
    // destroy it in mid-signal.
    open_->deleteLater();
  }
  auto* box = new QMessageBox(QMessageBox::Information, QString::fromStdString(title), QString::fromStdString(message));
  box->setObjectName(kWindowName);
  box->setAttribute(Qt::WA_DeleteOnClose);
  box->setAttribute(Qt::WA_ShowWithoutActivating);
  box->setWindowModality(Qt::NonModal);
  box->setWindowFlag(Qt::WindowStaysOnTopHint);
  auto* button = box->addButton(QString::fromStdString(buttonTitle), QMessageBox::AcceptRole);
  // No suppression title: a tip shown once, without the box.
  QCheckBox* suppression = nullptr;
  if (!suppressionTitle.empty()) {
    // The box owns the checkbox, so the pointer held by the click handler lasts as long as the
    // connection.
    suppression = new QCheckBox(QString::fromStdString(suppressionTitle), box);
    box->setCheckBox(suppression);
  }
  QObject::connect(button, &QPushButton::clicked, box,
                   [suppression, completion = std::move(completion)] {
                     if (completion) completion(suppression != nullptr && suppression->isChecked());
                   });
  open_ = box;
  box->show();
}

}  // namespace mivela
