/*
 * Builds the results panel and routes the store's messages to its five pages, one for each view
 * from -2 to 2, kept at index view + 2. Above the pages sit the view and list-mode buttons; beside
 * them is a splitter with a preview slot, and below them the selection summary, "上一步", "导出" and
 * the scan progress bar. The layout methods switch between only the scan bar between two expanding
 * spacers and the pages filling the panel. Check-mark and found-file messages arrive in bursts, so
 * they are gathered by single-shot timers. Switching views sets the store's filter mode,
 * normalises check marks, then sets its view mode.
 */
#include "ui/results_panel.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSplitter>
#include <QTimer>
#include <QTreeView>
#include <QVBoxLayout>

#include "app/app_core.h"
#include "app/browse_rows.h"
#include "content/file_type_table.h"
#include "core/notifier.h"
#include "core/report.h"
#include "core/report_codes.h"
#include "core/soft_config.h"
#include "core/user_prompt.h"
#include "export/export_engine.h"
#include "ui/dir_tree_model.h"
#include "ui/export_dialog.h"
#include "ui/export_done_dialog.h"
#include "ui/message_box.h"
#include "ui/pic_list.h"
#include "ui/progress_dialog.h"
#include "ui/results_page.h"
#include "ui/scan_progress_bar.h"
#include "video/video_rebuild.h"

namespace trovium::ui {

namespace {
// Shown when nothing is checked: the label's first text, what a new scan resets it to, and what
// SelectionText returns for zero bytes.
constexpr char kChooseFilesText[] = "请勾选您需要恢复的文件，然后点\"导出\"按钮。";
constexpr char kNothingPassedText[] = "没有任何文件符合您设置的过滤条件，请重新设置过滤条件！";
constexpr char kNothingShownText[] = "没有文件符合您的过滤条件！";
// The found-files volume's type folders of rebuilt videos, and of fragments.
constexpr uint32_t kMovFolder = kFileTypeMov;
constexpr uint32_t kMtsFolder = kFileTypeMts;
constexpr uint32_t kFragmentFolder = 201;
}  // namespace

// The unit is chosen by strict thresholds, so exactly 1 GiB (1073741824) falls to MB: 1073741824
// >> 10 = 1048576, / 1024 = "1024.00 MB". 3145728 bytes gives "3.00 MB", 1536 gives "1.50 KB" and
// 1024 gives "1024 B". For GB the bytes below one MiB are dropped by the shift before dividing.
// Zero bytes returns the prompt whatever `files` is.
std::string SelectionText(uint32_t files, uint64_t bytes) {
  const QString n = QString::number(files);
  QString text;
  if (bytes > 0x40000000ull)
    text = QStringLiteral("您选择了%1个文件，共%2 GB数据").arg(n, QString::number(double(bytes >> 20) / 1024, 'f', 2));
  else if (bytes > 0x100000ull)
    text = QStringLiteral("您选择了%1个文件，共%2 MB数据").arg(n, QString::number(double(bytes >> 10) / 1024, 'f', 2));
  else if (bytes > 1024)
    text = QStringLiteral("您选择了%1个文件，共%2 KB数据").arg(n, QString::number(double(bytes) / 1024, 'f', 2));
  else if (bytes > 0)
    text = QStringLiteral("您选择了%1个文件，共%2 B数据").arg(n, QString::number(bytes));
  else
    return kChooseFilesText;
  return text.toStdString();
}

CFdrexDlg::CFdrexDlg(app::AppCore& core, QWidget* parent) : QWidget(parent), core_(core) {
  setObjectName(QStringLiteral("resultsPanel"));
  auto* layout = new QVBoxLayout(this);
  top_space_ = new QWidget(this);
  bottom_space_ = new QWidget(this);
  // Both spacers expand, so while the views are hidden the scan bar stays centred between them.
  for (QWidget* w : {top_space_, bottom_space_}) w->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);

  views_ = new QWidget(this);
  auto* views_layout = new QVBoxLayout(views_);
  views_layout->setContentsMargins(0, 0, 0, 0);

  buttons_ = new QWidget(views_);
  auto* button_row = new QHBoxLayout(buttons_);
  button_row->setContentsMargins(0, 0, 0, 0);
  const struct {
    int32_t view;
    const char* text;
  } view_buttons[] = {{kFilterTrees, "按文件路径分类"},
                      {int32_t(kViewByType), "按文件类型分类"},
                      {int32_t(kViewByCtime), "按创建时间分类"},
                      {int32_t(kViewByMtime), "按修改时间分类"},
                      {kFilterResults, "文件搜索"}};
  // The view plus 2 indexes the button array, as it does for pages_. The search button only emits
  // searchRequested: the results view is reached through ApplySearch once a filter passes.
  for (const auto& b : view_buttons) {
    auto* button = new QPushButton(QString::fromUtf8(b.text), buttons_);
    view_buttons_[static_cast<size_t>(b.view + 2)] = button;
    button_row->addWidget(button);
    if (b.view == kFilterResults) connect(button, &QPushButton::clicked, this, &CFdrexDlg::searchRequested);
    else connect(button, &QPushButton::clicked, this, [this, v = b.view]() { SwitchView(v); });
  }
  button_row->addStretch(1);
  details_ = new QPushButton(QStringLiteral("B"), buttons_);
  thumbs_ = new QPushButton(QStringLiteral("N"), buttons_);
  // Each of these two buttons is disabled while its own mode is shown (see ShowThumbnails).
  for (QPushButton* b : {details_, thumbs_}) {
    // Narrow, but wide enough for the letter with the buttons' padding.
    b->setStyleSheet(QStringLiteral("padding: 4px 6px;"));
    b->setFixedWidth(36);
    button_row->addWidget(b);
  }
  connect(details_, &QPushButton::clicked, this, [this]() { ShowThumbnails(false); });
  connect(thumbs_, &QPushButton::clicked, this, [this]() { ShowThumbnails(true); });
  views_layout->addWidget(buttons_);

  split_ = new QSplitter(Qt::Horizontal, views_);
  QSplitter* split = split_;
  pages_host_ = new QWidget(split);
  auto* pages_layout = new QVBoxLayout(pages_host_);
  pages_layout->setContentsMargins(0, 0, 0, 0);
  // Only the page of current_view_ (initially -2) starts visible. A directory chosen on any page
  // comes back through this panel's OpenDirectory, so every page it concerns follows, not only the
  // sender.
  for (int32_t view = -2; view <= 2; ++view) {
    auto* p = new CFdrDlg(core_.store(), view, pages_host_);
    pages_[static_cast<size_t>(view + 2)] = p;
    pages_layout->addWidget(p);
    if (view != current_view_) p->hide();
    connect(p, &CFdrDlg::directoryChosen, this, [this](quint32 a, quint32 r) { OpenDirectory(a, r); });
    connect(p, &CFdrDlg::thumbnailsWanted, this, &CFdrexDlg::ShowThumbnails);
    connect(p, &CFdrDlg::previewRequested, this, &CFdrexDlg::previewRequested);
    connect(p, &CFdrDlg::openRequested, this, &CFdrexDlg::openRequested);
    connect(p, &CFdrDlg::exportCurrentRequested, this, &CFdrexDlg::exportCurrentRequested);
    connect(p, &CFdrDlg::renameRequested, this, &CFdrexDlg::renameRequested);
  }
  preview_slot_ = new QWidget(split);
  preview_slot_->setObjectName(QStringLiteral("previewSlot"));
  split->addWidget(pages_host_);
  split->addWidget(preview_slot_);
  split->setStretchFactor(0, 1);
  split->setStretchFactor(1, 0);
  // Empty until the preview pane moves in: it takes no room meanwhile.
  split->setSizes({1, 0});
  views_layout->addWidget(split, 1);

  auto* row = new QHBoxLayout;
  selection_ = new QLabel(QString::fromUtf8(kChooseFilesText), views_);
  selection_->setObjectName(QStringLiteral("selectionText"));
  back_ = new QPushButton(QStringLiteral("上一步"), views_);
  export_ = new QPushButton(QStringLiteral("导出"), views_);
  row->addWidget(selection_, 1);
  row->addWidget(back_);
  row->addWidget(export_);
  views_layout->addLayout(row);

  // The save source is a callback evaluated when the user saves, so it reads the scan session
  // current at that moment.
  scan_bar_ = new CScanProgressDlg(this, [this]() { return SaveSourceOf(core_.scan()); });
  layout->addWidget(top_space_);
  layout->addWidget(views_, 1);
  layout->addWidget(scan_bar_);
  layout->addWidget(bottom_space_);

  // Started only when not already running and never restarted, so a burst of found-file messages
  // yields one FoundFilesGrew on the path page, at most 300 ms after the first message.
  grew_ = new QTimer(this);
  grew_->setSingleShot(true);
  grew_->setInterval(300);
  connect(grew_, &QTimer::timeout, this, [this]() { page(kFilterTrees)->FoundFilesGrew(); });
  // Same gathering for check marks, at 50 ms: every page refreshes its marks once, then the
  // summary is recomputed.
  checks_ = new QTimer(this);
  checks_->setSingleShot(true);
  checks_->setInterval(50);
  connect(checks_, &QTimer::timeout, this, [this]() {
    for (CFdrDlg* p : pages_) p->ChecksChanged();
    UpdateSelectionText();
  });
  connect(back_, &QPushButton::clicked, this, &CFdrexDlg::backRequested);
  connect(export_, &QPushButton::clicked, this, &CFdrexDlg::Export);

  ThumbnailSource thumbnails;
  thumbnails.request = [this](uint32_t v, uint32_t r) { return core_.preview().RequestThumbnail(v, r); };
  thumbnails.state = [this](uint32_t v, uint32_t r) { return core_.preview().ThumbState(v, r); };
  SetThumbnailSource(thumbnails);
  // Thumbnails first, unless the program is set up for rebuilding videos.
  ShowThumbnails(!MovFragRecovery());
  UpdateButtons();
  ShowFinishedLayout();
}

QTreeView* CFdrexDlg::tree() const { return page(kFilterTrees)->tree(); }
DirTreeModel* CFdrexDlg::model() const { return page(kFilterTrees)->tree_model(); }

// With "ClassifyFile" off only the path-view button stays visible; the search and three
// classification buttons are hidden.
void CFdrexDlg::UpdateButtons() {
  const bool classify = IsSoftCfgOn("ClassifyFile");
  for (int32_t view : {kFilterResults, int32_t(kViewByType), int32_t(kViewByCtime), int32_t(kViewByMtime)})
    view_button(view)->setVisible(classify);
}

// Opens the slot only while it is collapsed: a total of 1000 gives 666 and 334. A split the user
// already resized is left as it is.
void CFdrexDlg::ShowPreviewSlot() {
  const QList<int> sizes = split_->sizes();
  if (sizes.size() == 2 && sizes[1] == 0) {
    const int total = sizes[0] + sizes[1];
    split_->setSizes({total * 2 / 3, total - total * 2 / 3});
  }
}

void CFdrexDlg::HidePreviewSlot() { split_->setSizes({1, 0}); }

// The timers are stopped first so a pending timeout cannot refresh pages after they are cleared
// here.
void CFdrexDlg::ResetForScan() {
  grew_->stop();
  checks_->stop();
  for (CFdrDlg* p : pages_) p->Clear();
  ShowPage(kFilterTrees);
  selection_->setText(QString::fromUtf8(kChooseFilesText));
  scan_bar_->Reset();
  views_->hide();
  top_space_->show();
  bottom_space_->show();
  scan_bar_->show();
}

void CFdrexDlg::ShowScanningLayout() {
  top_space_->hide();
  bottom_space_->hide();
  UpdateButtons();
  views_->show();
  // Roots are loaded only while the path tree is empty, so repeated calls during the scan do not
  // rebuild it.
  if (page(kFilterTrees)->tree_model()->RootCount() == 0) page(kFilterTrees)->LoadRoots();
}

void CFdrexDlg::SetViewsEnabled(bool enabled) {
  for (CFdrDlg* p : pages_) p->SetInputEnabled(enabled);
}

void CFdrexDlg::ShowFinishedLayout() {
  top_space_->hide();
  bottom_space_->hide();
  scan_bar_->hide();
  UpdateButtons();
  views_->show();
  SetViewsEnabled(true);
  // The search page is reloaded only when it is the one shown; otherwise its roots come from
  // ApplySearch or the first-real-volume message.
  for (CFdrDlg* p : pages_)
    if (p->view() != kFilterResults || current_view_ == kFilterResults) p->LoadRoots();
  UpdateSelectionText();
}

bool CFdrexDlg::ScanBarShown() const { return !scan_bar_->isHidden(); }

void CFdrexDlg::ShowPage(int32_t view) {
  current_view_ = view;
  for (CFdrDlg* p : pages_) p->setVisible(p->view() == view);
}

// Out-of-range views and the current one are ignored. The filter mode must change before
// normalising, because normalising adjusts marks to what the new filter shows. The view mode is
// set last.
void CFdrexDlg::SwitchView(int32_t view) {
  if (view == current_view_ || view < kFilterTrees || view > int32_t(kViewByMtime)) return;
  FoundFileStore& store = core_.store();
  store.SetFilterMode(view);
  // Marks set under another view (a filter hides some children) are made to
  // agree with what this view shows. The classification views take theirs
  // from the real files, so the real volumes are normalised for them too.
  for (uint32_t a = kFoundVolumeIndex; a < store.VolumeCount(); ++a) store.NormaliseChecks(a);
  store.SetViewMode(view);
  ShowPage(view);
}

// Disabling the button of the mode now shown leaves only the other mode clickable.
void CFdrexDlg::ShowThumbnails(bool thumbnails) {
  thumbnails_ = thumbnails;
  for (CFdrDlg* p : pages_) p->ShowThumbnails(thumbnails);
  thumbs_->setEnabled(!thumbnails);
  details_->setEnabled(thumbnails);
}

void CFdrexDlg::SetThumbnailSource(const ThumbnailSource& source) {
  for (CFdrDlg* p : pages_) p->thumb_list()->SetThumbnailSource(source);
}

// If no file passes, the store's modes are untouched. If files pass but the search page gets no
// roots, the previous filter mode is put back when it is a valid view, and the view mode never
// changes. Check marks are normalised only once the results page has something to show.
void CFdrexDlg::ApplySearch(const FileFilter& filter) {
  FoundFileStore& store = core_.store();
  if (!store.ApplyFilter(filter)) {
    ShowMessage(this, kNothingPassedText);
    return;
  }
  const int32_t before = store.FilterMode();
  store.SetFilterMode(kFilterResults);
  CFdrDlg* results = page(kFilterResults);
  results->LoadRoots();
  if (results->tree_model()->RootCount() == 0) {
    ShowMessage(this, kNothingShownText);
    if (before >= kFilterTrees && before <= int32_t(kViewByMtime)) store.SetFilterMode(before);
    return;
  }
  for (uint32_t a = kFoundVolumeIndex; a < store.VolumeCount(); ++a) store.NormaliseChecks(a);
  store.SetViewMode(kFilterResults);
  ShowPage(kFilterResults);
  UpdateSelectionText();
}

// The store's filter mode is taken as the current view for each page's Concerns test.
void CFdrexDlg::OpenDirectory(uint32_t address, uint32_t record) {
  const int32_t current = core_.store().FilterMode();
  for (CFdrDlg* p : pages_)
    if (p->Concerns(address, current)) p->OpenDirectory(address, record);
}

// Both parameters are cut to 32 bits. A check-state change and a view-mode change both just start
// the check timer. Loaded volumes reload every page except the search page, whose roots depend on
// a filter.
void CFdrexDlg::OnStoreMessage(int message, quint64 wparam, quint64 lparam) {
  const auto w = static_cast<uint32_t>(wparam);
  const auto l = static_cast<uint32_t>(lparam);
  switch (message) {
    case kMsgOpenDirectory:
      OpenDirectory(w, l);
      break;
    case kMsgCheckStateChanged:
      if (!checks_->isActive()) checks_->start();
      break;
    case kMsgVolumesLoaded:
      for (CFdrDlg* p : pages_)
        if (p->view() != kFilterResults) p->LoadRoots();
      UpdateSelectionText();
      break;
    case kMsgViewModeChanged:
      if (!checks_->isActive()) checks_->start();
      break;
    // The search page lists the root of volume `w`.
    case kMsgFirstRealVolume:
      page(kFilterResults)->LoadRoots(w);
      break;
    case kMsgVolumeAdded:
      for (CFdrDlg* p : pages_) p->VolumeAdded(w);
      break;
    case kMsgFoundFileAdded:
      if (!grew_->isActive()) grew_->start();
      break;
    case kMsgRecordRenamed:
      for (CFdrDlg* p : pages_) p->Renamed(w, l);
      break;
    case kMsgThumbnailReady:
      for (CFdrDlg* p : pages_) p->ThumbnailReady(w, l);
      break;
    default:
      break;
  }
}

// In the video-rebuild setups, counts the rebuilt files (visible children of the type folder that
// carry an extent list) and announces them. It then opens that folder and tells the user; a count
// of zero says nothing.
void CFdrexDlg::AnnounceRebuiltVideos() {
  FoundFileStore& store = core_.store();
  // The rebuild puts its files in a volume of their own, the last one so labelled.
  auto rebuilt_volume = [&](const char* label) {
    uint32_t found = 0;
    // The search starts after the found-files volume, so a result of 0 always means no labelled
    // volume, and a later matching volume overrides an earlier one.
    for (uint32_t i = kFoundVolumeIndex + 1; i < store.VolumeCount(); ++i)
      store.ReadVolume(i, [&](const VolumeRecord& v) {
        if (v.label == label) found = i;
      });
    return found;
  };
  auto rebuilt = [&](uint32_t volume, uint32_t folder) {
    uint32_t n = 0;
    store.ReadVolume(volume, [&](const VolumeRecord& v) {
      const FileRecord* dir = GetRecord(v, folder);
      if (!dir) return;
      for (uint32_t c : dir->children)
        if (IsVisibleRecord(v, c, false) && (v.files[c].flags & kFlagExtentList)) ++n;
    });
    return n;
  };
  auto announce = [&](const char* label, uint32_t folder, const char* event, const char* text) {
    const uint32_t volume = rebuilt_volume(label);
    const uint32_t n = volume == 0 ? 0 : rebuilt(volume, folder);
    if (n == 0) return;
    ReportEvent(kReportVideosRebuilt, event + std::to_string(n));
    OpenDirectory(volume, folder);
    ShowMessage(this, "成功重组" + std::to_string(n) + text);
  };
  if (MovFragRecovery()) {
    announce(kVideoVolumeLabel, kMovFolder, "Rebuild mov: ", "个视频文件！");
    return;
  }
  if (MtsFragRecovery()) {
    announce(kMtsVolumeLabel, kMtsFolder, "Rebuild mts: ", "个MTS视频文件！");
    return;
  }
  // Otherwise `a` counts fragments and `b` counts fragments plus MOV files. The event is reported
  // when a > 3 and a >= b / 2: a = 4 with 5 MOV files gives b = 9 and 4 >= 4, so it is reported;
  // with 6 MOV files, b / 2 = 5 and it is not.
  uint32_t a = 0, b = 0;
  store.ReadVolume(kFoundVolumeIndex, [&](const VolumeRecord& v) {
    if (const FileRecord* r = GetRecord(v, kFragmentFolder)) a = r->subtree_file_count;
    b = a;
    if (const FileRecord* r = GetRecord(v, kMovFolder)) b += r->subtree_file_count;
  });
  if (a > 3 && a >= b / 2)
    ReportEvent(kReportVideoFragments, "Find Canon fragment: " + std::to_string(a) + " / " + std::to_string(b));
}

void CFdrexDlg::UpdateSelectionText() {
  const SelectionTotals totals = core_.CheckedTotals();
  selection_->setText(QString::fromStdString(SelectionText(totals.files, totals.bytes)));
}

// Nothing happens when the core refuses an export now. With no checked file the user is told and
// no dialog opens.
void CFdrexDlg::Export() {
  UserPrompt& prompt = GetUserPrompt();
  if (!core_.MayExportNow(prompt)) return;
  const SelectionTotals totals = core_.CheckedTotals();
  if (totals.files == 0) {
    ShowMessage(this, kNothingCheckedText);
    return;
  }
  std::string source_path;
  if (const app::ScanSession* scan = core_.scan()) source_path = scan->request().source.device_path;
  CSaveParamDlg ask(source_path, totals.bytes, QString::fromStdString(core_.LastOutputFolder()), this);
  if (ask.exec() != QDialog::Accepted) return;
  ReportEvent(2, "");
  // While frozen the scan bar's Tick returns before taking progress records, leaving them to the
  // export's progress dialog. Freeze returns false when the bar was already frozen (a paused
  // scan), so only a freeze made here is released and the pause survives.
  const bool froze = scan_bar_->Freeze();
  std::shared_ptr<ExportJob> job = core_.MakeExportJob(ask.Folder(), ask.Overwrite(), ask.ReadError());
  const bool completed = RunExportWithDialog(this, job, SaveAllToDirThread);
  if (froze) scan_bar_->Release();
  // A stopped or failed export gets a message instead of the summary dialog.
  if (!completed) {
    ShowMessage(this, kExportStoppedText);
    return;
  }
  CSupportSoftDlg done(QString::fromStdString(ExportSummaryText(job->totals)), job->export_root, this);
  done.exec();
}

}  // namespace trovium::ui
