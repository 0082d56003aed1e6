/*
 * Decides, key by key, whether a number field may take a key press. The accept functions pass
 * editing and dialog keys first, refuse the rest once the field is full, then let through digits
 * and, for decimals, one separator. They only judge: SetKeyDownFilter installs the event filter
 * that acts on the verdict of the function it is given, and SeparatorKeyNeedsTranslation tells
 * when an accepted key would type the wrong character.
 */
#include "app/key_filters.h"

#include <QEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QObject>

namespace {

bool IsDigitKey(int key) { return key >= Qt::Key_0 && key <= Qt::Key_9; }

bool IsKeypad(const QKeyEvent& event) { return event.modifiers().testFlag(Qt::KeypadModifier); }

// The keypad's decimal key reports Key_Period or, under layouts that give it
// a comma, Key_Comma; either way the keypad modifier is set.
bool IsKeypadDecimalKey(const QKeyEvent& event) {
  return IsKeypad(event) && (event.key() == Qt::Key_Period || event.key() == Qt::Key_Comma);
}

bool IsPeriodKey(const QKeyEvent& event) { return !IsKeypad(event) && event.key() == Qt::Key_Period; }
bool IsCommaKey(const QKeyEvent& event) { return !IsKeypad(event) && event.key() == Qt::Key_Comma; }

bool FieldIsFull(const QLineEdit& field, int maxLength) {
  return field.text().size() >= maxLength && !field.hasSelectedText();
}

class TKeyDownFilter : public QObject {
 public:
  TKeyDownFilter(QLineEdit* field, std::function<bool(QKeyEvent*)> keyDown)
      : QObject(field), keyDown_(std::move(keyDown)) {}

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    // Only presses are judged, so releases pass. keyDown_ must hold a callable, as an empty
    // std::function throws when called.
    if (event->type() == QEvent::KeyPress && !keyDown_(static_cast<QKeyEvent*>(event))) return true;
    return QObject::eventFilter(watched, event);
  }

 private:
  std::function<bool(QKeyEvent*)> keyDown_;
};

}  // namespace

bool IsFieldEditingKey(int key) {
  switch (key) {
    case Qt::Key_Home:
    case Qt::Key_End:
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
    case Qt::Key_Delete:
    case Qt::Key_Backspace:
    case Qt::Key_Left:
    case Qt::Key_Right:
      return true;
    default:
      return false;
  }
}

bool IsFolderStepKey(int key) {
  switch (key) {
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
    case Qt::Key_Home:
    case Qt::Key_End:
      return true;
    default:
      return false;
  }
}

bool IsFieldPassKey(int key) { return key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Escape; }

bool DigitFieldAccepts(const QKeyEvent& event, const QLineEdit& field, int maxLength) {
  // Tested ahead of the length, so a full field can still be corrected, left or confirmed.
  if (IsFieldEditingKey(event.key()) || IsFieldPassKey(event.key())) return true;
  if (FieldIsFull(field, maxLength)) return false;
  return IsDigitKey(event.key());
}

bool DecimalFieldAccepts(const QKeyEvent& event, const QLineEdit& field, int maxLength, QChar separator) {
  if (IsFieldEditingKey(event.key()) || IsFieldPassKey(event.key())) return true;
  if (FieldIsFull(field, maxLength)) return false;
  const bool hasSeparator = field.text().contains(separator);
  if (separator == QLatin1Char('.')) {
    if (IsCommaKey(event)) return false;
    if (IsPeriodKey(event) || IsKeypadDecimalKey(event)) return !hasSeparator;
  } else if (separator == QLatin1Char(',')) {
    if (IsPeriodKey(event) || IsKeypadDecimalKey(event)) return false;
    if (IsCommaKey(event)) return !hasSeparator;
  }
  // With a separator other than '.' or ',' neither branch runs and only digits pass.
  return IsDigitKey(event.key());
}

bool SeparatorKeyNeedsTranslation(const QKeyEvent& event, QChar separator) {
  // Ask only about a key already accepted: with ',' wanted, a keypad key typing "." gives true
  // here although DecimalFieldAccepts refuses it.
  return IsKeypadDecimalKey(event) && event.text() != QString(separator);
}

void SetKeyDownFilter(QLineEdit* field, std::function<bool(QKeyEvent*)> keyDown) {
  // A second call adds a filter instead of replacing the first, and Qt runs the newest one first.
  field->installEventFilter(new TKeyDownFilter(field, std::move(keyDown)));
}
