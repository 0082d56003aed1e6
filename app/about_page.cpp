/*
 * Lays out the About page and fills its two read-only text boxes. The constructor only builds the
 * widgets; the product line and the texts stay empty until FillAboutText and FillSysInfo are
 * called. Both replace the whole content, so they can be repeated, and FillSysInfo measures the
 * available memory anew on each call.
 */
#include "app/about_page.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/about_info.h"
#include "imaging/imaging.h"

namespace {

QPlainTextEdit* ReadOnlyMemo(const char* name) {
  auto* memo = new QPlainTextEdit;
  memo->setObjectName(QLatin1String(name));
  memo->setReadOnly(true);
  memo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  return memo;
}

}  // namespace

TAboutPage::TAboutPage(QWidget* parent) : QWidget(parent) {
  QuorvelAboutLabel = new QLabel;
  QFont big = QuorvelAboutLabel->font();
  // Scaled from the label's own font, so a 10 pt default becomes 18 pt.
  big.setPointSizeF(big.pointSizeF() * 1.8);
  big.setBold(true);
  QuorvelAboutLabel->setFont(big);
  BrantelLogoImage = new QLabel;
  BrantelLogoImage->setPixmap(QPixmap(QStringLiteral(":/icons/brantel_logo.png")));
  WSQiconImage = new QLabel;
  WSQiconImage->setPixmap(QPixmap(QStringLiteral(":/icons/wsq.png")));
  AboutMemo = ReadOnlyMemo("AboutMemo");
  SysInfoMemo = ReadOnlyMemo("SysInfoMemo");
  SysInfoMemo->setLineWrapMode(QPlainTextEdit::NoWrap);
  // SysInfoLines gives six entries, and without wrapping each takes one row, so they fit in this
  // height.
  SysInfoMemo->setMaximumHeight(SysInfoMemo->fontMetrics().lineSpacing() * 8);
  AboutOkButton = new QPushButton(QStringLiteral("OK"));

  auto* header = new QHBoxLayout;
  header->addWidget(BrantelLogoImage);
  header->addSpacing(12);
  header->addWidget(QuorvelAboutLabel, 1);
  header->addWidget(WSQiconImage);
  auto* footer = new QHBoxLayout;
  footer->addStretch(1);
  footer->addWidget(AboutOkButton);
  auto* layout = new QVBoxLayout(this);
  // Adding a filled row to the page's layout also makes the page the parent of the widgets in it,
  // and so their owner.
  layout->addLayout(header);
  layout->addWidget(AboutMemo, 1);
  layout->addWidget(SysInfoMemo);
  layout->addLayout(footer);
}

void TAboutPage::FillAboutText(const QString& webSiteAddress) {
  QuorvelAboutLabel->setText(QStringLiteral("Quorvel v. ") + QStringLiteral(QUORVEL_VERSION));
  AboutMemo->setPlainText(AboutMemoLines(webSiteAddress).join('\n'));
}

void TAboutPage::FillSysInfo(const QString& settingsFileName) {
  SysInfoMemo->setPlainText(
      SysInfoLines(wsq_software_implementation_number(), settingsFileName, GetFreeMem(), QLocale()).join('\n'));
}
