/*
 * Builds a dialog around one read-only text box that holds the form's only copy of the details:
 * ShowFile fills it, and Text() reads it back for the copy button.
 */
#include "app/properties_form.h"

#include <QApplication>
#include <QClipboard>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QFontDatabase>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "dispatch/image_details.h"

TPropertiesForm::TPropertiesForm(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("PropertiesForm"));
  resize(640, 560);
  DetailsMemo = new QPlainTextEdit(this);
  DetailsMemo->setObjectName(QStringLiteral("DetailsMemo"));
  DetailsMemo->setReadOnly(true);
  DetailsMemo->setLineWrapMode(QPlainTextEdit::NoWrap);
  // The bin-width table lines up only in a fixed-width font.
  DetailsMemo->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
  // The action role neither accepts nor rejects, so the dialog stays open after copying.
  QPushButton* copy = buttons->addButton(QStringLiteral("&Copy all"), QDialogButtonBox::ActionRole);
  copy->setObjectName(QStringLiteral("CopyAllButton"));
  connect(copy, &QPushButton::clicked, this, [this] { QApplication::clipboard()->setText(Text()); });
  // Close carries the reject role, so its click arrives as rejected.
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(DetailsMemo);
  layout->addWidget(buttons);
}

void TPropertiesForm::ShowFile(const QString& FileName) {
  setWindowTitle(QStringLiteral("Properties of ") + QFileInfo(FileName).fileName());
  // Replaces the text of the file shown before; set as plain text, markup inside a file's comments
  // appears literally.
  DetailsMemo->setPlainText(quorvel::details_text(quorvel::describe_image_file(FileName)));
}

QString TPropertiesForm::Text() const { return DetailsMemo->toPlainText(); }
