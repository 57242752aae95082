#pragma once
// The recovery-mode menus of the main window: six modes with a help page, or
// three large buttons with help lines under the mouse. Both only say which
// mode was chosen; the main window does the rest.

#include <QWidget>
#include <array>
#include <vector>

class QAbstractButton;
class QButtonGroup;
class QLabel;
class QPushButton;

namespace trovium::ui {

class CBitMenuDlg : public QWidget {
  Q_OBJECT
 public:
  explicit CBitMenuDlg(QWidget* parent = nullptr);
  // The selected mode, 1 to 6 ("万能恢复" at start).
  int SelectedMode() const;
  void SelectMode(int mode);
  QPushButton* start_button() const { return start_; }
  // The help page's title and bullet lines as shown.
  QString HelpTitle() const;
  QStringList HelpBullets() const;

 Q_SIGNALS:
  void modeChosen(int mode);

 private:
  void ShowHelp(int mode);

  QButtonGroup* group_ = nullptr;
  QLabel* title_ = nullptr;
  std::vector<QLabel*> bullets_;
  QPushButton* start_ = nullptr;
};

class CMainMenuDlg : public QWidget {
  Q_OBJECT
 public:
  explicit CMainMenuDlg(QWidget* parent = nullptr);
  // The help lines as shown now.
  QStringList HelpLines() const;
  // The button with this text (tests).
  QPushButton* Button(const QString& text) const;

 Q_SIGNALS:
  void modeChosen(int mode);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void ShowLines(const QStringList& lines);

  std::vector<std::pair<QPushButton*, QStringList>> buttons_;
  std::array<QLabel*, 5> lines_{};
};

}  // namespace trovium::ui
