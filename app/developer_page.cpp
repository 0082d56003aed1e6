/*
 * Lays out the developer page's buttons and works out how often a leak test repeats. Apart from
 * that the page only holds state: its buttons are not connected here, and the stream buffers it
 * owns are released when it is destroyed.
 */
#include "app/developer_page.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "imaging/imaging.h"

// These three came from the library and go back through its own release function. StreamRotated is
// a vector and frees itself.
TStreamDemoBuffers::~TStreamDemoBuffers() {
  free_image_buffer(StreamPixels);
  free_image_buffer(StreamComment);
  free_image_buffer(StreamWsqBytes);
}

TDeveloperPage::TDeveloperPage(QWidget* parent) : QWidget(parent) {
  OpenButton = new QPushButton(QStringLiteral("Open"));
  SaveButton = new QPushButton(QStringLiteral("Save"));
  ConverterButton = new QPushButton(QStringLiteral("Converter"));
  Type8SignatureButton = new QPushButton(QStringLiteral("NIST Type-8 signature image"));
  // Disabled from the start, like StreamToWSQButton below; nothing in this class enables either.
  SaveButton->setEnabled(false);
  WSQtoStreamButton = new QPushButton(QStringLiteral("WSQ -> Stream"));
  StreamToWSQButton = new QPushButton(QStringLiteral("Stream -> WSQ"));
  AboutButton = new QPushButton(QStringLiteral("About"));
  CopyButton = new QPushButton(QStringLiteral("Copy image to clipboard"));
  PasteButton = new QPushButton(QStringLiteral("Paste image from clipboard"));
  TestMemoryLeakOpenButton = new QPushButton(QStringLiteral("Test memory leak (open)"));
  TestMemoryLeakSaveButton = new QPushButton(QStringLiteral("Test memory leak (save)"));
  TestMemoryLeakEdit = new QLineEdit(QStringLiteral("10"));
  TestMemoryLeakLabel = new QLabel(QStringLiteral("Number of cycles (of image loading/saving)"));
  TestMemoryLeakLabel->setBuddy(TestMemoryLeakEdit);
  StreamToWSQButton->setEnabled(false);

  auto* grid = new QGridLayout(this);
  grid->addWidget(OpenButton, 0, 0);
  grid->addWidget(SaveButton, 0, 1);
  grid->addWidget(ConverterButton, 1, 0);
  grid->addWidget(Type8SignatureButton, 1, 1);
  // `row` moves on with the last widget of each line. It ends at 7, an empty row that takes the
  // spare height, as the empty column 2 takes the spare width.
  int row = 2;
  grid->addWidget(WSQtoStreamButton, row, 0);
  grid->addWidget(StreamToWSQButton, row++, 1);
  grid->addWidget(AboutButton, row++, 0);
  grid->addWidget(CopyButton, row, 0);
  grid->addWidget(PasteButton, row++, 1);
  grid->addWidget(TestMemoryLeakOpenButton, row, 0);
  grid->addWidget(TestMemoryLeakSaveButton, row++, 1);
  grid->addWidget(TestMemoryLeakLabel, row, 0);
  grid->addWidget(TestMemoryLeakEdit, row++, 1);
  grid->setRowStretch(row, 1);
  grid->setColumnStretch(2, 1);
}

// "10" gives 11 runs, "0" gives 1 and "-3" gives 0. Text that is no int, empty or too large
// included, counts as 1 cycle and gives 2. Widening before the addition keeps 2147483647 + 1 from
// overflowing.
qint64 TDeveloperPage::LeakTestRuns(const QString& cycleText) {
  bool ok = false;
  const int n = cycleText.toInt(&ok);
  if (!ok) return 2;  // n = 1
  return n < 0 ? 0 : static_cast<qint64>(n) + 1;
}

qint64 TDeveloperPage::LeakTestRuns() const { return LeakTestRuns(TestMemoryLeakEdit->text()); }

void TDeveloperPage::SetLeakTestsEnabled(bool enabled) {
  TestMemoryLeakOpenButton->setEnabled(enabled);
  TestMemoryLeakSaveButton->setEnabled(enabled);
}
