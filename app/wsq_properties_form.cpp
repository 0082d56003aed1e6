/*
 * Lets the user edit the bitrate, resolution and comment used for WSQ compression, and shows the
 * ratio the bitrate gives. FillFromLibrary loads the fields before the dialog is shown, and
 * ApplyToLibrary writes them back. Confirming merely closes the dialog as accepted, so the values
 * reach the library only through a separate ApplyToLibrary call. Numbers are read and the bitrate
 * is written by one locale, NumberLocale, so what the dialog prints it can also parse.
 */
#include "app/wsq_properties_form.h"

#include <QGridLayout>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QHBoxLayout>
#include <QPushButton>
#include <QScreen>

#include "app/key_filters.h"
#include "imaging/imaging.h"

namespace {

// These two stand in when a field is empty or does not parse; a number that parses is passed on
// without a range check.
constexpr double kFallbackBitrate = 0.75;
constexpr int32_t kFallbackPpi = 500;
constexpr int kNumberFieldMaxLength = 5;
const char kRatioPrefix[] = "Compression ratio (approximately) is";

// Reads the field's text by the dialog's locale; false when it is no number.
bool ReadBitrate(const QString& text, double* value) {
  bool ok = false;
  const double v = TWSQpropertiesForm::NumberLocale().toDouble(text, &ok);
  if (ok) *value = v;
  return ok;
}

}  // namespace

QLocale TWSQpropertiesForm::NumberLocale() {
  QLocale locale;
  // Group separators are neither written nor accepted. Where the comma groups digits, "1,000"
  // therefore fails to parse instead of being read as 1000.
  locale.setNumberOptions(QLocale::OmitGroupSeparator | QLocale::RejectGroupSeparator);
  return locale;
}

// The bitrate must not be 0; both callers test that first. 0.75 gives 8 / 0.75, shown as "10.667 :
// 1" where the decimal separator is a point.
QString TWSQpropertiesForm::RatioCaption(double bitrate) {
  return QLatin1String(kRatioPrefix) + ' ' + NumberLocale().toString(8.0 / bitrate, 'f', 3) +
         QStringLiteral(" : 1");
}

TWSQpropertiesForm::TWSQpropertiesForm(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("WSQpropertiesForm"));
  setWindowTitle(QStringLiteral("WSQ properties"));
  setModal(true);

  BitrateLabel = new QLabel(QStringLiteral("Bitrate (range approx. 0.75 \u2013 2.25). Bitrate value 0.75 is "
                                           "recommended by FBI."));
  BitrateEdit = new QLineEdit;
  BitrateEdit->setObjectName(QStringLiteral("BitrateEdit"));
  BitrateEdit->setFixedWidth(80);
  CompressionRatioLabel = new QLabel(QLatin1String(kRatioPrefix));
  CompressionRatioLabel->setObjectName(QStringLiteral("CompressionRatioLabel"));
  ppiLabel = new QLabel(QStringLiteral("Pixels per inch (ppi)"));
  ppiEdit = new QLineEdit;
  ppiEdit->setObjectName(QStringLiteral("ppiEdit"));
  ppiEdit->setFixedWidth(80);
  comment_textLabel = new QLabel(QStringLiteral("Comment text"));
  comment_textEdit = new QLineEdit;
  comment_textEdit->setObjectName(QStringLiteral("comment_textEdit"));
  SaveWSQpropertiesButton = new QPushButton(QStringLiteral("OK"));
  SaveWSQpropertiesButton->setObjectName(QStringLiteral("SaveWSQpropertiesButton"));
  // Enter in any field confirms; Cancel, Escape and the close control write nothing.
  SaveWSQpropertiesButton->setDefault(true);
  CancelWSQpropertiesButton = new QPushButton(QStringLiteral("Cancel"));
  CancelWSQpropertiesButton->setObjectName(QStringLiteral("CancelWSQpropertiesButton"));
  // An auto-default button takes over Enter while it has the focus; switching that off leaves OK
  // as the default.
  CancelWSQpropertiesButton->setAutoDefault(false);

  auto* grid = new QGridLayout(this);
  grid->addWidget(BitrateLabel, 0, 0, 1, 3);
  grid->addWidget(BitrateEdit, 1, 0);
  grid->addWidget(CompressionRatioLabel, 1, 1, 1, 2);
  grid->addWidget(ppiLabel, 2, 0, 1, 3);
  grid->addWidget(ppiEdit, 3, 0);
  grid->addWidget(comment_textLabel, 4, 0, 1, 3);
  grid->addWidget(comment_textEdit, 5, 0, 1, 3);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(SaveWSQpropertiesButton);
  buttons->addWidget(CancelWSQpropertiesButton);
  grid->addLayout(buttons, 6, 0, 1, 3);
  grid->setColumnStretch(1, 1);
  grid->setRowStretch(6, 1);

  // The chain starts at OK, which FillFromLibrary focuses, so the first Tab leads to the bitrate
  // field.
  setTabOrder(SaveWSQpropertiesButton, BitrateEdit);
  setTabOrder(BitrateEdit, ppiEdit);
  setTabOrder(ppiEdit, comment_textEdit);
  setTabOrder(comment_textEdit, CancelWSQpropertiesButton);

  connect(BitrateEdit, &QLineEdit::textChanged, this, &TWSQpropertiesForm::BitrateEditChange);
  connect(SaveWSQpropertiesButton, &QPushButton::clicked, this, &TWSQpropertiesForm::SaveWSQpropertiesButtonClick);
  connect(CancelWSQpropertiesButton, &QPushButton::clicked, this, &QDialog::reject);
  SetKeyDownFilter(BitrateEdit, [this](QKeyEvent* e) { return BitrateEditKeyDown(e); });
  SetKeyDownFilter(ppiEdit, [this](QKeyEvent* e) { return ppiEditKeyDown(e); });

  // The size given is a minimum: larger fonts or longer labels widen the dialog to its size hint.
  resize(QSize(456, 206).expandedTo(sizeHint()));
  CentreOnScreen();
}

// Works from the current frame size, so the constructor's call is an estimate that showEvent
// corrects. With no screen at all the position stays as it is.
void TWSQpropertiesForm::CentreOnScreen() {
  const QScreen* s = screen() ? screen() : QGuiApplication::primaryScreen();
  if (!s) return;
  const QRect area = s->geometry();
  const QSize size = frameGeometry().size();
  move(area.left() + (area.width() - size.width()) / 2, area.top() + (area.height() - size.height()) / 2);
}

// Centres at the first showing only, so a reused dialog stays where the user moved it. Spontaneous
// events come from the window system, such as a restore after minimizing, and don't count.
void TWSQpropertiesForm::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // The frame's size is known only once the dialog is on screen.
  if (!Centred && !event->spontaneous()) {
    CentreOnScreen();
    Centred = true;
  }
}

void TWSQpropertiesForm::FillFromLibrary(int32_t ppi) {
  const QLocale locale = NumberLocale();
  // A positive argument takes precedence over the library's own resolution; 0 or less means use
  // the library's.
  ppiEdit->setText(QString::number(ppi > 0 ? ppi : get_wsq_ppi()));
  const double b = get_wsq_bitrate();
  // Up to 15 significant digits without trailing zeros, so 0.75 appears as "0.75".
  BitrateEdit->setText(locale.toString(b, 'g', 15));
  // Setting an unchanged text runs no change handler: the caption follows the
  // library's value here as well.
  if (BitrateEdit->text().isEmpty())
    CompressionRatioLabel->setText(QLatin1String(kRatioPrefix) + QStringLiteral(" unknown"));
  else if (b != 0)
    CompressionRatioLabel->setText(RatioCaption(b));
  // Set afresh on each fill, so a comment typed earlier is not carried over.
  comment_textEdit->setText(QStringLiteral("Brantel"));
  SaveWSQpropertiesButton->setFocus();
}

// Gives a usable number for any text: an empty field or a lone separator counts as 0.75. A typed 0
// is a number and comes back as 0.
double TWSQpropertiesForm::BitrateValue() const {
  double v = kFallbackBitrate;
  return ReadBitrate(BitrateEdit->text(), &v) ? v : kFallbackBitrate;
}

int32_t TWSQpropertiesForm::PpiValue() const {
  bool ok = false;
  const int v = NumberLocale().toInt(ppiEdit->text(), &ok);
  return ok ? v : kFallbackPpi;
}

// Unreadable fields are written as their fallbacks. The UTF-8 buffer is a temporary that lives
// until the set_wsq_comment call returns.
void TWSQpropertiesForm::ApplyToLibrary() const {
  set_wsq_bitrate(BitrateValue());
  set_wsq_ppi(PpiValue());
  set_wsq_comment(comment_textEdit->text().toUtf8().constData());
}

void TWSQpropertiesForm::BitrateEditChange() {
  if (BitrateEdit->text().isEmpty()) {
    CompressionRatioLabel->setText(QLatin1String(kRatioPrefix) + QStringLiteral(" unknown"));
    return;
  }
  const double x = BitrateValue();
  // While "0" or "0." is being typed the value is 0, so the previous caption stays instead of
  // dividing by zero.
  if (x != 0) CompressionRatioLabel->setText(RatioCaption(x));
}

// The length and character rules come first. A key that needs translating then has the locale's
// separator inserted in its place and gets the same answer as a refused key, since the character
// is already in the field.
bool TWSQpropertiesForm::BitrateEditKeyDown(QKeyEvent* event) {
  const QChar separator = NumberLocale().decimalPoint().at(0);
  if (!DecimalFieldAccepts(*event, *BitrateEdit, kNumberFieldMaxLength, separator)) return false;
  if (SeparatorKeyNeedsTranslation(*event, separator)) {
    BitrateEdit->insert(QString(separator));
    return false;
  }
  return true;
}

bool TWSQpropertiesForm::ppiEditKeyDown(QKeyEvent* event) {
  return DigitFieldAccepts(*event, *ppiEdit, kNumberFieldMaxLength);
}

void TWSQpropertiesForm::SaveWSQpropertiesButtonClick() { accept(); }
