// The developer page ("Menu", shown with debug_Quorvel=1 in [Converter]):
// buttons for the window's commands, the WSQ memory-stream demonstrations and
// the leak tests that repeat an open or a save. The page holds its controls
// and the demonstrations' buffers; the window runs the commands
// (quorvel_main_form_clipboard.cpp).
#pragma once

#include <QWidget>
#include <cstdint>
#include <vector>

class QLabel;
class QLineEdit;
class QPushButton;

// Buffers of the WSQ stream demonstrations. The library hands them out and
// frees them on its next call; the last ones go with the page.
struct TStreamDemoBuffers {
  unsigned char* StreamPixels = nullptr;
  int32_t StreamWidth = 0;
  int32_t StreamHeight = 0;
  int32_t StreamPpi = 0;
  char* StreamComment = nullptr;
  std::vector<unsigned char> StreamRotated;
  unsigned char* StreamWsqBytes = nullptr;
  int32_t StreamWsqLength = 0;
  TStreamDemoBuffers() = default;
  TStreamDemoBuffers(const TStreamDemoBuffers&) = delete;
  TStreamDemoBuffers& operator=(const TStreamDemoBuffers&) = delete;
  ~TStreamDemoBuffers();
};

class TDeveloperPage : public QWidget {
  Q_OBJECT

 public:
  explicit TDeveloperPage(QWidget* parent = nullptr);

  // Runs of a leak test for the cycle field's text: n + 1, none below 0.
  static qint64 LeakTestRuns(const QString& cycleText);
  qint64 LeakTestRuns() const;
  // Both leak tests off while one runs, on again after.
  void SetLeakTestsEnabled(bool enabled);

  QPushButton* OpenButton = nullptr;
  QPushButton* SaveButton = nullptr;
  QPushButton* ConverterButton = nullptr;
  QPushButton* Type8SignatureButton = nullptr;
  QPushButton* WSQtoStreamButton = nullptr;
  QPushButton* StreamToWSQButton = nullptr;
  QPushButton* AboutButton = nullptr;
  QPushButton* CopyButton = nullptr;
  QPushButton* PasteButton = nullptr;
  QPushButton* TestMemoryLeakOpenButton = nullptr;
  QPushButton* TestMemoryLeakSaveButton = nullptr;
  QLineEdit* TestMemoryLeakEdit = nullptr;
  QLabel* TestMemoryLeakLabel = nullptr;
  TStreamDemoBuffers StreamDemo;
};
