// The export dialog's refusals and policies, the progress dialog in front of
// a real export and of a worker stopped with "退出", and the finished dialog.

#include <QApplication>
#include <QFile>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QLabel>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <sys/mount.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "core/user_prompt.h"
#include "export/export_engine.h"
#include "export/output_checks.h"
#include "fs/quick_listing.h"
#include "platform/opener.h"
#include "scan/scan_clock.h"
#include "store/store.h"
#include "ui/application.h"
#include "ui/export_dialog.h"
#include "ui/export_done_dialog.h"
#include "ui/gui_test_support.h"
#include "ui/progress_dialog.h"
#include "ui/qt_bridge.h"

namespace trovium::ui {
namespace {


namespace fs = std::filesystem;
using uitest::TempFolder;

// Tests that mount a tmpfs, an ext4 image or a loop device call this first and skip themselves
// unless the effective user id is 0.
bool IsRoot() { return ::geteuid() == 0; }

// Presses OK on a shown dialog and answers what the prompt was told.
std::vector<std::string> PressOk(CSaveParamDlg& dialog, ScriptedPrompt& prompt) {
  // Only texts added after this count are returned, because the prompt keeps every text from
  // earlier tests and earlier presses.
  const size_t before = prompt.ShownTexts().size();
  // accept() is called directly instead of clicking OK; a refusing dialog shows one text through
  // the prompt and stays open, which callers check with isVisible and result.
  dialog.accept();
  std::vector<std::string> texts;
  const auto shown = prompt.ShownTexts();
  for (size_t i = before; i < shown.size(); ++i) texts.push_back(shown[i].text);
  return texts;
}

// A loop device over a small ext4 image, mounted; everything undone on exit.
class MountedExt4 {
 public:
  // Each setup step returns early on failure and leaves mounted_ false, so ok() reports it; the
  // destructor still undoes whatever steps did succeed, such as detaching a loop device whose
  // mount failed.
  explicit MountedExt4(const TempFolder& dir) {
    image_ = dir.File("ext4.img");
    mount_ = dir.File("mnt");
    fs::create_directory(mount_);
    { std::ofstream(image_).close(); }
    // 16 << 20 bytes makes a 16 MiB image for mkfs.ext4 to format.
    fs::resize_file(image_, 16 << 20);
    if (uitest::RunProgram({"mkfs.ext4", "-q", "-F", image_}) != 0) return;
    const std::string out = dir.File("loop.txt");
    // losetup -f --show picks a free loop device and prints its path; the shell redirects that
    // into loop.txt because only RunProgram's exit status is used here. The image and output paths
    // arrive as $0 and $1, not pasted into the command text.
    if (uitest::RunProgram({"sh", "-c", "losetup -f --show \"$0\" > \"$1\"", image_, out}) != 0) return;
    std::ifstream in(out);
    // The first line of loop.txt is the device path; when it is empty there is nothing to mount
    // and nothing for the destructor to detach.
    std::getline(in, loop_);
    if (loop_.empty()) return;
    mounted_ = ::mount(loop_.c_str(), mount_.c_str(), "ext4", 0, nullptr) == 0;
  }
  // The filesystem is unmounted before its loop device is detached, since a mounted loop device is
  // still in use.
  ~MountedExt4() {
    if (mounted_) ::umount(mount_.c_str());
    if (!loop_.empty()) uitest::RunProgram({"losetup", "-d", loop_});
  }
  bool ok() const { return mounted_; }
  const std::string& loop() const { return loop_; }
  const std::string& mount() const { return mount_; }

 private:
  std::string image_, mount_, loop_;
  bool mounted_ = false;
};

// Mounts a tmpfs at a folder for the life of the object, with size passed as mount data such as
// "size=4m"; ok() tells whether the mount succeeded.
class TmpfsMount {
 public:
  TmpfsMount(const std::string& at, const char* size) : at_(at) {
    fs::create_directory(at_);
    mounted_ = ::mount("tmpfs", at_.c_str(), "tmpfs", 0, size) == 0;
  }
  ~TmpfsMount() {
    if (mounted_) ::umount(at_.c_str());
  }
  bool ok() const { return mounted_; }

 private:
  std::string at_;
  bool mounted_ = false;
};

// Lists an image into the store and checks every file; how many.
uint32_t CheckEveryFile(const std::string& image, FoundFileStore& store) {
  // Returns 0 when the image cannot be listed. Volumes are walked from kFirstRealVolume and
  // records from kRootIndex + 1, so the root record is never toggled; directories and files
  // already kChecked are skipped, so the count is only what this call toggled.
  std::vector<VolumeRecord> volumes;
  if (!ListSource(image, ListOptions{}, volumes)) return 0;
  LoadListing(store, std::move(volumes), ListingView::kAll, image);
  uint32_t checked = 0;
  for (uint32_t a = kFirstRealVolume; a < store.VolumeCount(); ++a) {
    std::vector<uint32_t> files;
    // Indices are gathered inside the ReadVolume callback and toggled only after it returns, so
    // ToggleCheck never runs inside the callback.
    store.ReadVolume(a, [&](const VolumeRecord& v) {
      for (uint32_t i = kRootIndex + 1; i < v.file_count; ++i) {
        const FileRecord* r = GetRecord(v, i);
        if (r && !r->is_dir() && r->check() != kChecked) files.push_back(i);
      }
    });
    for (uint32_t i : files) store.ToggleCheck(a, i);
    checked += static_cast<uint32_t>(files.size());
  }
  return checked;
}

// sector_count rounds down: if kSectorBytes were 512, a 1,048,576-byte image would give 2048
// sectors. The job keeps a raw pointer to store, so the store must outlive the job and its worker.
std::shared_ptr<ExportJob> MakeJob(FoundFileStore& store, const std::string& image, const std::string& out) {
  auto job = std::make_shared<ExportJob>();
  job->store = &store;
  job->source.device_path = image;
  job->source.sector_count = fs::file_size(image) / kSectorBytes;
  job->out_dir = out;
  return job;
}

// A worker that copies "forever" (until told to stop), posting its progress
// as the export's copy loop does.
void EndlessCopy(ExportJob& job) {
  ExportProgress progress;
  ExportCopyProgress& p = progress.report.exportCopy;
  progress.report.reportKind = kProgressExportCopy;
  p.total_files = 100;
  // The total is 50 GiB while each pass adds 1 MiB, so copied_bytes never reaches the total within
  // a test.
  p.total_bytes = uint64_t{50} << 30;
  SetProgressText(p.current_name, "照片/假日.jpg", kExportNameChars);
  // Runs until control leaves kWorkerRunning; the exit test below expects it to be kWorkerStop by
  // then.
  while (job.control.load() == kWorkerRunning) {
    p.copied_bytes += 1 << 20;
    p.current_size = 8 << 20;
    // current_copied cycles within an 8 MiB file: after 9 passes copied_bytes is 9 MiB, so
    // current_copied is 1 MiB.
    p.current_copied = p.copied_bytes % (8 << 20);
    progress.Publish();
    // The 10 ms pause gives about a hundred reports a second and bounds how late the loop sees a
    // stop.
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

}  // namespace

class DialogsTest : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  // Runs once before any dialog is built, so the sizes and heights checked below come from the
  // program's own style.
  void initTestCase() { ApplyProgramStyle(); }
  // Texts told accumulate over the tests; each looks only at what it caused.
  void init() { SetUserPrompt(&prompt_); }
  // Detaches prompt_ so nothing after a test shows texts through it.
  void cleanup() { SetUserPrompt(nullptr); }

  void exportDialogRefusesAndStaysOpen() {
    TempFolder dir;
    { std::ofstream(dir.File("a-file")) << "x"; }
    const struct {
      std::string folder;
      const char* text;
    } cases[] = {
        {"", kChooseFolderText},
        {dir.File("missing"), kInvalidFolderText},
        {dir.File("a-file"), kInvalidFolderText},
    };
    // Three refusals: an empty folder gets kChooseFolderText, while a missing path and a path to a
    // regular file both get kInvalidFolderText; each time the dialog stays visible and Rejected.
    for (const auto& c : cases) {
      CSaveParamDlg dialog("/nonexistent-image.img", 1000, QString::fromStdString(c.folder));
      dialog.show();
      const auto texts = PressOk(dialog, prompt_);
      QCOMPARE(texts, std::vector<std::string>{c.text});
      QVERIFY(dialog.isVisible());
      QCOMPARE(dialog.result(), int(QDialog::Rejected));
      QCOMPARE(dialog.FolderEdit()->text(), QString::fromStdString(c.folder));  // fields kept
    }
  }

  void exportDialogNeedsRoomWithThreePercentToSpare() {
    if (!IsRoot()) QSKIP("mounting a small tmpfs needs root");
    TempFolder dir;
    TmpfsMount small(dir.File("small"), "size=4m");
    QVERIFY2(small.ok(), "tmpfs mount failed");
    // Whatever the tmpfs reports as available is the budget; the dialog's 3% margin is tested
    // against it.
    const uint64_t free_bytes = fs::space(dir.File("small")).available;
    QVERIFY(free_bytes > 0);
    // total / 100 * 103 must stay below what is free.
    const uint64_t fits = free_bytes / 103 * 100 - 100;
    // Asking for everything that is free needs 103% of it with the margin, so this one must be
    // refused.
    const uint64_t too_much = free_bytes;
    CSaveParamDlg refused("/nonexistent-image.img", too_much, QString::fromStdString(dir.File("small")));
    refused.show();
    QCOMPARE(PressOk(refused, prompt_), std::vector<std::string>{kNoRoomText});
    QVERIFY(refused.isVisible());
    CSaveParamDlg accepted("/nonexistent-image.img", fits, QString::fromStdString(dir.File("small")));
    accepted.show();
    QVERIFY(PressOk(accepted, prompt_).empty());
    QCOMPARE(accepted.result(), int(QDialog::Accepted));
    QCOMPARE(accepted.Folder(), dir.File("small"));
  }

  void exportDialogRefusesAFolderOnTheSourceDevice() {
    if (!IsRoot()) QSKIP("a loop device and a mount need root");
    TempFolder dir;
    MountedExt4 ext4(dir);
    QVERIFY2(ext4.ok(), "mkfs.ext4, losetup or the ext4 mount failed");
    const std::string out = ext4.mount() + "/saved";
    fs::create_directory(out);
    // The source is the loop device itself and the output folder lies on the ext4 mounted from it,
    // so the dialog answers with kOnSourceText.
    CSaveParamDlg on_source(ext4.loop(), 1000, QString::fromStdString(out));
    on_source.show();
    QCOMPARE(PressOk(on_source, prompt_), std::vector<std::string>{kOnSourceText});
    QVERIFY(on_source.isVisible());
    // The same folder is fine for a source elsewhere (an image file).
    CSaveParamDlg elsewhere(dir.File("some.img"), 1000, QString::fromStdString(out));
    elsewhere.show();
    QVERIFY(PressOk(elsewhere, prompt_).empty());
    QCOMPARE(elsewhere.result(), int(QDialog::Accepted));
  }

  void exportDialogPolicies() {
    TempFolder dir;
    {
      // Defaults, with the advanced groups never opened.
      CSaveParamDlg dialog("/x.img", 1, QString::fromStdString(dir.path()));
      dialog.show();
      QVERIFY(PressOk(dialog, prompt_).empty());
      // Without touching the advanced groups the policies are kOverwrite and kKeep.
      QCOMPARE(dialog.Overwrite(), OverwritePolicy::kOverwrite);
      QCOMPARE(dialog.ReadError(), ReadErrorPolicy::kKeep);
    }
    const struct {
      int overwrite_radio, error_radio;
      OverwritePolicy overwrite;
      ReadErrorPolicy read_error;
    } cases[] = {
        {0, 0, OverwritePolicy::kAsk, ReadErrorPolicy::kEmpty},
        {2, 2, OverwritePolicy::kSkip, ReadErrorPolicy::kZeros},
        {1, 1, OverwritePolicy::kOverwrite, ReadErrorPolicy::kKeep},
    };
    // Radio index to policy: 0 gives kAsk and kEmpty, 1 gives kOverwrite and kKeep (the defaults),
    // 2 gives kSkip and kZeros.
    for (const auto& c : cases) {
      CSaveParamDlg dialog("/x.img", 1, QString::fromStdString(dir.path()));
      dialog.show();
      const int closed_height = dialog.height();
      QCOMPARE(dialog.AdvancedButton()->text(), QStringLiteral("高级设置"));
      QTest::mouseClick(dialog.AdvancedButton(), Qt::LeftButton);
      // Opening the advanced groups shows a warning through the prompt, checked as the latest text
      // shown.
      QCOMPARE(prompt_.ShownTexts().back().text, std::string("非专业用户请勿修改高级设置！"));
      QCOMPARE(dialog.AdvancedButton()->text(), QStringLiteral("普通设置"));
      QVERIFY(dialog.AdvancedShown());
      QVERIFY2(dialog.height() > closed_height + 100, "the dialog grows with the advanced groups");
      dialog.OverwriteRadio(c.overwrite_radio)->click();
      dialog.ReadErrorRadio(c.error_radio)->click();
      uitest::MaybeShot(&dialog, "export-dialog-advanced");
      QVERIFY(PressOk(dialog, prompt_).empty());
      QCOMPARE(dialog.Overwrite(), c.overwrite);
      QCOMPARE(dialog.ReadError(), c.read_error);
    }
    // Closing the groups renames the button back.
    CSaveParamDlg dialog("/x.img", 1, QString());
    dialog.show();
    const int closed_height = dialog.height();
    QTest::mouseClick(dialog.AdvancedButton(), Qt::LeftButton);
    QVERIFY(dialog.height() > closed_height + 100);
    QTest::mouseClick(dialog.AdvancedButton(), Qt::LeftButton);
    QCOMPARE(dialog.AdvancedButton()->text(), QStringLiteral("高级设置"));
    QVERIFY(!dialog.AdvancedShown());
    // Closing the groups returns the dialog to exactly its first height, not just a smaller one.
    QCOMPARE(dialog.height(), closed_height);
    uitest::MaybeShot(&dialog, "export-dialog");
  }

  void browseReplacesTheFolder() {
    TempFolder dir;
    const std::string chosen = dir.File("chosen");
    fs::create_directory(chosen);
    CSaveParamDlg dialog("/x.img", 1, QStringLiteral("/old"));
    dialog.show();
    QString title;
    // Set up before the click, since the folder dialog opened by it is driven from this callback.
    // A failing QVERIFY or QCOMPARE here only leaves the lambda, so the title and folder are
    // checked again after the click.
    uitest::WhenModal([&](QWidget* modal) {
      auto* files = qobject_cast<QFileDialog*>(modal);
      QVERIFY(files);
      title = files->windowTitle();
      QCOMPARE(files->fileMode(), QFileDialog::Directory);
      files->setDirectory(QString::fromStdString(dir.path()));
      files->selectFile(QStringLiteral("chosen"));
      // accept is invoked by name through the meta-object system; it is a slot of QDialog.
      QMetaObject::invokeMethod(files, "accept");
    });
    auto* browse = dialog.findChild<QPushButton*>(QStringLiteral("browseButton"));
    QVERIFY(browse);
    QCOMPARE(browse->text(), QStringLiteral("选择目录"));
    QTest::mouseClick(browse, Qt::LeftButton);
    QCOMPARE(title, QStringLiteral("选择路径"));
    QCOMPARE(dialog.FolderEdit()->text(), QString::fromStdString(chosen));
  }

  void progressDialogInFrontOfARealExport() {
    const std::string image = uitest::FixtureImage("fat16.img");
    QVERIFY2(fs::exists(image), "fixture image missing");
    FoundFileStore store;
    QVERIFY(CheckEveryFile(image, store) > 0);
    TempFolder out;
    auto job = MakeJob(store, image, out.path());
    bool refused = true;
    // refused starts true, so the check proves RunExportWithDialog set it to false.
    QVERIFY(RunExportWithDialog(nullptr, job, SaveAllToDirThread, &refused));
    QVERIFY(!refused);
    QCOMPARE(job->control.load(), kWorkerFinished);
    QVERIFY(job->totals.files_recovered > 0);
    // Every selected file ends in exactly one of recovered, failed or skipped.
    QCOMPARE(job->totals.files_recovered + job->totals.files_failed + job->totals.files_skipped,
             job->totals.files_selected);
    uint32_t on_disk = 0;
    uint64_t bytes = 0;
    // The export tree is walked recursively with the report file left out, so the count and byte
    // sum cover recovered files only.
    for (const auto& e : fs::recursive_directory_iterator(job->export_root)) {
      if (e.is_regular_file() && e.path().filename() != kReportFileName) {
        ++on_disk;
        bytes += e.file_size();
      }
    }
    QCOMPARE(on_disk, job->totals.files_recovered);
    QCOMPARE(bytes, job->totals.bytes_written);
    // After the run returns no modal widget is left open.
    QVERIFY(QApplication::activeModalWidget() == nullptr);

    // Again into the same folder, asking about every file that is there: the
    // worker's questions reach the UI thread while it runs the dialog.
    QtPrompt prompt(nullptr, QStringLiteral("Trovium"));
    std::vector<std::string> asked;
    bool all_on_ui = true;
    // The hook stands in for QtPrompt's own dialogs: it records whether every call came on the UI
    // thread, collects kAsk texts and answers kNo to each.
    QtPrompt::SetHookForTesting([&](PromptKind kind, const std::string& text, const std::string&) {
      all_on_ui = all_on_ui && QThread::currentThread() == qApp->thread();
      if (kind == PromptKind::kAsk) asked.push_back(text);
      return PromptAnswer::kNo;  // skip it
    });
    // Same output folder, so every file recovered before already exists; under kAsk each one
    // yields a question, and each kNo makes it skipped.
    auto again = MakeJob(store, image, out.path());
    again->overwrite = OverwritePolicy::kAsk;
    again->prompt = &prompt;
    const bool completed = RunExportWithDialog(nullptr, again, SaveAllToDirThread);
    // The hook is cleared before the checks, so a failing check cannot leave it set for later
    // tests.
    QtPrompt::SetHookForTesting({});
    QVERIFY(completed);
    QVERIFY(all_on_ui);
    QCOMPARE(again->totals.files_skipped, job->totals.files_recovered);
    QCOMPARE(asked.size(), size_t{job->totals.files_recovered});
    for (const std::string& text : asked) QVERIFY(QString::fromStdString(text).endsWith(kExistsQuestionSuffix));
  }

  void exitClosesTheProgressDialogQuickly() {
    auto job = std::make_shared<ExportJob>();
    QElapsedTimer clock;
    QString title, line1;
    bool exit_disabled = false;
    uitest::WhenModal([&](QWidget* modal) {
      auto* dialog = qobject_cast<CProgressDlg*>(modal);
      QVERIFY(dialog);
      // Let a few records arrive, then stop.
      QTimer::singleShot(400, dialog, [&, dialog] {
        title = dialog->TitleLine();
        line1 = dialog->Line(0);
        uitest::MaybeShot(dialog, "progress-export");
        // Started just before the click, so closed_after measures from 退出 to RunExportWithDialog's
        // return.
        clock.start();
        QTest::mouseClick(dialog->ExitButton(), Qt::LeftButton);
        exit_disabled = !dialog->ExitButton()->isEnabled();
      });
    });
    // The run reports false because the export was stopped, not finished.
    QVERIFY(!RunExportWithDialog(nullptr, job, EndlessCopy));
    const qint64 closed_after = clock.elapsed();
    qInfo("progress dialog closed %lld ms after 退出", static_cast<long long>(closed_after));
    QCOMPARE(title, QStringLiteral("正在恢复磁盘上的文件，请耐心等候！"));
    QCOMPARE(line1, QStringLiteral("照片/假日.jpg"));
    QVERIFY(exit_disabled);
    QCOMPARE(job->control.load(), kWorkerStop);
    QVERIFY2(closed_after < 1000, "the dialog must be gone soon after 退出");
    // Waits for the EndlessCopy thread, which ends once it sees control leave kWorkerRunning.
    JoinExportWorkers();
  }

  void aSecondExportIsRefusedWhileTheStoppedOneLives() {
    struct StopAtOnce : ProgressView {
      // Returning false from the first Tick makes RunWithProgress report false, while the worker
      // keeps waiting on release.
      bool Tick(const ProgressReport*) override { return false; }
    } stop;
    std::atomic<bool> release{false};
    auto first = std::make_shared<ExportJob>();
    QVERIFY(!RunWithProgress(first, [&](ExportJob&) {
      while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }, stop));
    bool refused = false;
    auto second = std::make_shared<ExportJob>();
    // With the first worker still alive the second export is refused, and no dialog is shown.
    QVERIFY(!RunExportWithDialog(nullptr, second, EndlessCopy, &refused));
    QVERIFY(refused);
    QVERIFY(QApplication::activeModalWidget() == nullptr);
    // Releasing the first worker lets JoinExportWorkers return.
    release = true;
    JoinExportWorkers();
  }

  void progressDialogTakesTheMailboxWhileWatchingAControlWord() {
    std::atomic<int> control{0};
    // In kMailbox mode the dialog picks up what PostProgress posts, instead of reports handed to
    // ShowReport.
    CProgressDlg dialog(&control, CProgressDlg::Feed::kMailbox);
    QString lines[4];
    bool bar_visible = true;
    // Fires 50 ms after exec starts its event loop and posts a partitions report.
    QTimer::singleShot(50, [] {
      ProgressReport r{};
      r.reportKind = kProgressPartitions;
      r.partitions.partitionsFound = 3;
      SetProgressText(r.partitions.fileSystem, "ext4", kPartitionFieldChars);
      SetProgressText(r.partitions.label, "数据盘", kPartitionFieldChars);
      PostProgress(r);
    });
    // At 400 ms the lines and bar state are captured before control changes and exec returns.
    QTimer::singleShot(400, [&] {
      for (int i = 0; i < 4; ++i) lines[i] = dialog.Line(i);
      bar_visible = dialog.Bar()->isVisible();
      uitest::MaybeShot(&dialog, "progress-partitions");
      control = 3;  // the worker finished
    });
    QElapsedTimer clock;
    clock.start();
    dialog.exec();
    QCOMPARE(lines[0], QStringLiteral("发现分区数： 3"));
    QCOMPARE(lines[2], QStringLiteral("分区格式： ext4"));
    QCOMPARE(lines[3], QStringLiteral("分区卷标： 数据盘"));
    QCOMPARE(dialog.TitleLine(), QStringLiteral("正在获取磁盘上的分区信息，请耐心等候！"));
    QVERIFY(!bar_visible);
    QCOMPARE(dialog.windowTitle(), QStringLiteral("处理信息"));
    QCOMPARE(dialog.size(), QSize(446, 190));
  }

  void scanRecordFitsTheProgressDialog() {
    // A scan of a 16 TiB disk with every count at its widest.
    QVERIFY(MonotonicSeconds() > 200);
    // Started 200 seconds back, elapsed time is 03:20; only the "03:2" prefix is checked, so a run
    // that is a few seconds slow still passes.
    StartScanClockAt(MonotonicSeconds() - 200);
    SetInitialDoneSectors(0);
    ProgressReport r{};
    r.reportKind = kProgressScan;
    // 16 << 40 bytes / 512 is 34,359,738,368 sectors; a third of that is 11,453,246,122 done,
    // which the bar shows as 33.
    r.scan.totalSectors = (uint64_t{16} << 40) / 512;
    r.scan.doneSectors = r.scan.totalSectors / 3;
    // 4,000,000,000 fits in 32 bits and gives ten-digit counts, the widest text each line must
    // hold.
    r.scan.filesFound = 4000000000u;
    r.scan.ebrHits = r.scan.fatBootHits = r.scan.ntfsBootHits = r.scan.exfatBootHits = 4000000000u;
    r.scan.fileRecordHits = r.scan.fatDirHits = r.scan.indxHits = r.scan.exfatDirHits = 4000000000u;
    std::atomic<int> control{0};
    // kHandedIn mode: reports reach the dialog only through ShowReport.
    CProgressDlg dialog(&control, CProgressDlg::Feed::kHandedIn);
    dialog.show();
    dialog.ShowReport(r);
    QVERIFY(dialog.Bar()->isVisible());
    QCOMPARE(dialog.Bar()->value(), 33);
    QVERIFY2(dialog.Line(1).startsWith(QStringLiteral("已用时间: 03:2")), qPrintable(dialog.Line(1)));
    uitest::MaybeShot(&dialog, "progress-scan");
    // Every visible label must be wide enough for its text in its own font, and must end inside
    // the dialog.
    for (auto* label : dialog.findChildren<QLabel*>()) {
      if (!label->isVisible()) continue;
      const int needed = label->fontMetrics().horizontalAdvance(label->text());
      QVERIFY2(needed <= label->width(), qPrintable(label->text() + QStringLiteral(" is cut off")));
      QVERIFY(label->geometry().right() < dialog.width());
    }
  }

  void finishedDialog() {
    TempFolder dir;
    const std::string marker = dir.File("opened");
    const std::string opener = dir.File("opener.sh");
    {
      std::ofstream script(opener);
      // The script writes its first argument into the marker file, so the path handed to the
      // opener can be read back.
      script << "#!/bin/sh\nprintf '%s' \"$1\" > '" << marker << "'\n";
    }
    // owner_all makes the script executable for the opener to run.
    fs::permissions(opener, fs::perms::owner_all);
    platform::SetDesktopOpenerForTesting(opener);
    ExportTotals totals;
    totals.files_selected = totals.files_recovered = 1200;
    totals.bytes_written = uint64_t{5} << 30;
    QString summary = QString::fromStdString(ExportSummaryText(totals));
    // Six long failure lines make the summary wrap, testing that the label grows to fit.
    for (int i = 0; i < 6; ++i) summary += QStringLiteral("\n失败: /导出/很长的文件夹名称/再一层/文件%1.jpg").arg(i);
    CSupportSoftDlg dialog(summary, dir.path());
    dialog.show();
    QApplication::processEvents();
    QCOMPARE(dialog.windowTitle(), QStringLiteral("恢复成功"));
    QCOMPARE(dialog.SummaryLabel()->text(), summary);
    QCOMPARE(dialog.OpenButton()->text(), QStringLiteral("前往导出文件夹"));
    QCOMPARE(dialog.CloseButton()->text(), QStringLiteral("关闭"));
    QVERIFY(dialog.width() >= 370 && dialog.height() >= 125);
    // Nothing of the summary is cut off.
    QLabel* label = dialog.SummaryLabel();
    // heightForWidth gives the height the wrapped text needs at the label's current width.
    QVERIFY(label->height() >= label->heightForWidth(label->width()));
    uitest::MaybeShot(&dialog, "export-done");
    QTest::mouseClick(dialog.OpenButton(), Qt::LeftButton);
    QVERIFY(dialog.Opened());
    // Called before reading the marker, which the script writes only once it has run.
    platform::ReapSpawned(true);
    std::ifstream in(marker);
    std::string opened;
    std::getline(in, opened);
    QCOMPARE(opened, dir.path());
    platform::SetDesktopOpenerForTesting("");
    QTest::mouseClick(dialog.CloseButton(), Qt::LeftButton);
    QVERIFY(!dialog.isVisible());
  }

 private:
  // Shared by all tests and attached in init; its texts pile up across tests.
  ScriptedPrompt prompt_;
};

}  // namespace trovium::ui

// The .moc include is needed because the Q_OBJECT class is declared in this .cpp file.
QTEST_MAIN(trovium::ui::DialogsTest)
#include "dialogs_test.moc"
