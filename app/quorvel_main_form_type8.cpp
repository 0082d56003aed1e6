// The window's side of the Type-8 page (app/type8_page.h): showing and
// closing it, showing what it opens, writing what it saves.
#include <QAction>
#include <QFileInfo>
#include <QPushButton>
#include <QTabWidget>

#include "app/quorvel_main_form.h"
#include "app/type8_page.h"

// Connects the Type-8 page's buttons and menu entry to the window. Opened pictures go to the image
// page through ShowPicture, and saving goes through the shared SaveFile. The page's picture state
// is refreshed each time its tab becomes current, because pictures can change while another tab is
// in front.
void TQuorvelMainForm::CreateType8Page() {
  connect(Type8Page->NISTType8CloseButton, &QPushButton::clicked, this, &TQuorvelMainForm::NISTType8CloseButtonClick);
  connect(Type8Page->NISTType8OpenButton, &QPushButton::clicked, this, &TQuorvelMainForm::NISTType8OpenButtonClick);
  connect(Type8Page->NISTType8SaveButton, &QPushButton::clicked, this, &TQuorvelMainForm::NISTType8SaveButtonClick);
  connect(QuorvelPageControl, &QTabWidget::currentChanged, this, [this] {
    if (QuorvelPageControl->currentWidget() == TabSheetNISTType8Data) Type8Page->SetPictureShown(ImageShown());
  });
  connect(MenuNISTType8DataConverter, &QAction::triggered, this, &TQuorvelMainForm::Type8SignatureButtonClick);
}

void TQuorvelMainForm::Type8SignatureButtonClick() {
  QuorvelPageControl->setTabVisible(QuorvelPageControl->indexOf(TabSheetNISTType8Data), true);
  QuorvelPageControl->setCurrentWidget(TabSheetNISTType8Data);
}

void TQuorvelMainForm::NISTType8CloseButtonClick() {
  // Hides the tab without destroying the page; Type8SignatureButtonClick makes it visible again.
  QuorvelPageControl->setTabVisible(QuorvelPageControl->indexOf(TabSheetNISTType8Data), false);
  QuorvelPageControl->setCurrentWidget(TabSheetImage);
}

void TQuorvelMainForm::NISTType8OpenButtonClick() {
  KeyPreviewPause pause(*this);
  const std::optional<TType8Page::Opened> opened = Type8Page->OpenFile();
  // No result means nothing was opened, and the picture in view stays.
  if (!opened) return;
  // Read with the page's own form and size, not as a file on its own.
  QuorvelPageControl->setCurrentWidget(TabSheetImage);
  // Without a file name and resolution, the view status shows neither a folder position nor a size
  // in mm.
  ShowPicture(opened->picture, QString(), 0);
  OriginalSizeSpeedButtonClick();
  SetStatusText(opened->status);
  setWindowTitle(QFileInfo(opened->path).fileName() + QStringLiteral(" - Brantel Quorvel"));
}

void TQuorvelMainForm::NISTType8SaveButtonClick() {
  KeyPreviewPause pause(*this);
  const std::optional<TType8Page::SaveChoice> choice =
      Type8Page->ChooseSave(WithExtension(CurrentFileName, QStringLiteral(".bin")));
  if (!choice) return;
  // The invert choice reaches only the Type-8 writer; a path with a toolkit extension is saved by
  // the toolkit whatever the kind.
  const quorvel::SaveOutcome outcome = SaveFile(choice->path, choice->kind, choice->invert);
  if (!outcome.ok) ReportSaveFailure(choice->path, outcome);
}
