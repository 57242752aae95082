// The Qt bridges (notifier and prompt across threads), the splash window's
// keys and the scan progress bar: pause, freeze, lines and the scan-data save.

#include <QApplication>
#include <QFile>
#include <QBuffer>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <mutex>
#include <filesystem>
#include <thread>

#include "app/app_core.h"
#include "app/source_choice.h"
#include "core/user_prompt.h"
#include "rebuild/scan_data_hooks.h"
#include "scan/scan_clock.h"
#include "ui/application.h"
#include "ui/gui_test_support.h"
#include "ui/qt_bridge.h"
#include "ui/scan_progress_bar.h"
#include "ui/splash.h"

namespace trovium::ui {
namespace {


// A chunk is 16384 sectors, so kSectors = 4 × 16384 = 65536 sizes the hit store to match the four
// map entries of FourChunks.
constexpr uint64_t kChunk = 16384;
constexpr uint64_t kSectors = 4 * kChunk;

// Runs `work` on a worker thread while the UI thread keeps its events going.
template <typename Work>
void OnWorker(Work work) {
  std::atomic<bool> done{false};
  // The UI thread keeps handling events instead of joining at once, because work may make blocking
  // calls (a notifier Send, a prompt) that only the UI thread can serve; joining first would leave
  // both threads waiting on each other.
  std::thread worker([&] {
    work();
    done = true;
  });
  while (!done) QTest::qWait(10);
  // By now work has returned, so join only reclaims the thread; waiting here also keeps every
  // by-reference capture alive for the worker's whole run.
  worker.join();
}

// A scan of four chunks, two examined, with a boot sector and a file hit.
SavedScan FourChunks(const std::string& name) {
  SavedScan s;
  s.disk_name = name;
  // Four map entries for the four chunks of kSectors; the two entries set to 2 are the two
  // examined chunks named above.
  s.map = {2, 0, 2, 0};
  s.ScanEnd = 3 * kChunk;
  SectorCopy boot{};
  boot[3] = 'N';
  boot[510] = 0x55;
  s.sectors.push_back(boot);
  // The boot hit lies at 2 × 16384 + 63 = 32831, inside the third chunk (32768 to 49151), which
  // the map marks as examined.
  s.hits = {{StructKind::kNtfsBoot, 0, 2 * kChunk + 63, 1}, {12, 4, 100, 4096}};
  return s;
}

// Holds a worker's question until the test lets it go, then says no.
class HoldingPrompt : public UserPrompt {
 public:
  // Shared with the test thread, which polls asked and sets release, hence atomics rather than
  // plain bools.
  std::atomic<bool> asked{false};
  std::atomic<bool> release{false};
  // Inform runs on the scan's worker while Informed is read from the test thread, so both take
  // lock_.
  void Inform(const std::string& text, const std::string&) override {
    std::lock_guard<std::mutex> hold(lock_);
    informed_.push_back(text);
  }
  // Sleeps in 5 ms steps so the worker stays inside its question while the UI thread is free to
  // run the save button; the answer is always false.
  bool Ask(const std::string&, const std::string&) override {
    asked = true;
    while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return false;
  }
  // False maps to kCancel, so this prompt never gives kYes or kNo to a three-way question.
  PromptAnswer AskYesNoCancel(const std::string& text, const std::string& title) override {
    return Ask(text, title) ? PromptAnswer::kYes : PromptAnswer::kCancel;
  }
  std::vector<std::string> Informed() const {
    std::lock_guard<std::mutex> hold(lock_);
    return informed_;
  }

 private:
  // mutable so the const Informed can still lock it.
  mutable std::mutex lock_;
  std::vector<std::string> informed_;
};

}  // namespace

class BridgesTest : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  // Runs once before the first slot, so every later window is drawn with the program's style.
  void initTestCase() { ApplyProgramStyle(); }
  void notifierDeliversOnTheUiThread() {
    QtNotifier notifier;
    QThread* ui = QThread::currentThread();
    std::vector<int> got;
    bool all_on_ui = true;
    // Each delivery records whether it ran on the UI thread and folds the message and both
    // parameters into one int, so Send(kMsgVolumeAdded, 1, 2) is stored as kMsgVolumeAdded + 3.
    connect(&notifier, &QtNotifier::message, [&](int m, quint64 w, quint64 l) {
      all_on_ui = all_on_ui && QThread::currentThread() == ui;
      got.push_back(m + static_cast<int>(w + l));
    });
    // A Send from a worker returns only once the UI thread handled it.
    std::vector<int> seen_by_worker;
    OnWorker([&] {
      notifier.Send(kMsgVolumeAdded, 1, 2);
      seen_by_worker = got;  // safe: the UI thread waits in qWait, having handled the send
      // Post queues the message and returns without waiting, which is why the second delivery is
      // awaited with QTRY_COMPARE below.
      notifier.Post(kMsgThumbnailReady, 0, 0);
    });
    QCOMPARE(seen_by_worker, std::vector<int>{kMsgVolumeAdded + 3});
    QTRY_COMPARE(got.size(), size_t{2});
    QCOMPARE(got[1], kMsgThumbnailReady);
    notifier.Send(kMsgFoundFileAdded, 0, 0);  // on the UI thread: at once
    QCOMPARE(got.back(), kMsgFoundFileAdded);
    QVERIFY(all_on_ui);
  }

  void promptShowsAMessageBoxOnTheUiThread() {
    QWidget owner;
    QtPrompt prompt(&owner, QStringLiteral("Trovium"));
    const struct {
      const char* button;
      bool answer;
    } cases[] = {{"是", true}, {"否", false}};
    for (const auto& c : cases) {
      QString text, title;
      QStringList buttons;
      bool box_on_ui = false;
      // The handler receives the modal widget once it appears; it records the box's text, title
      // and captions on the UI thread, then clicks the case's button to close it.
      uitest::WhenModal([&](QWidget* modal) {
        auto* box = qobject_cast<QMessageBox*>(modal);
        QVERIFY(box);
        box_on_ui = box->thread() == QApplication::instance()->thread();
        text = box->text();
        title = box->windowTitle();
        for (QAbstractButton* b : box->buttons()) buttons << b->text();
        uitest::MaybeShot(box, "prompt-ask");
        for (QAbstractButton* b : box->buttons())
          if (b->text() == QString::fromUtf8(c.button)) b->click();
      });
      // Starts as the opposite of the expected answer, so a prompt that never assigns it fails the
      // compare.
      bool answer = !c.answer;
      OnWorker([&] { answer = prompt.Ask("磁盘上保存有当前设备以前扫描的数据，是否复用？", ""); });
      QCOMPARE(answer, c.answer);
      QVERIFY(box_on_ui);
      QCOMPARE(text, QStringLiteral("磁盘上保存有当前设备以前扫描的数据，是否复用？"));
      QCOMPARE(title, QStringLiteral("Trovium"));
      // Both lists are sorted so the compare ignores the order the box lays out its buttons.
      buttons.sort();
      QStringList expected{QStringLiteral("是"), QStringLiteral("否")};
      expected.sort();
      QCOMPARE(buttons, expected);
    }
    // Three buttons; cancel from the UI thread itself.
    uitest::WhenModal([](QWidget* modal) {
      auto* box = qobject_cast<QMessageBox*>(modal);
      QVERIFY(box);
      QCOMPARE(box->buttons().size(), 3);
      for (QAbstractButton* b : box->buttons())
        if (b->text() == QStringLiteral("取消")) b->click();
    });
    // Called straight from the UI thread, with no worker: the box must still come up, and its
    // cancel button yields kCancel.
    QCOMPARE(prompt.AskYesNoCancel("文件已经存在，是否覆盖？", "标题"), PromptAnswer::kCancel);
  }

  void promptHookAnswersWithoutABox() {
    QtPrompt prompt(nullptr, QStringLiteral("T"));
    std::vector<std::string> texts;
    bool on_ui = false;
    // The hook stands in for any box and is checked to run on the UI thread although the prompt is
    // used from a worker; it returns kNo for three-way questions and kYes for the rest, so Ask
    // returns true.
    QtPrompt::SetHookForTesting([&](PromptKind kind, const std::string& text, const std::string&) {
      on_ui = QThread::currentThread() == QApplication::instance()->thread();
      texts.push_back(text);
      return kind == PromptKind::kAskYesNoCancel ? PromptAnswer::kNo : PromptAnswer::kYes;
    });
    PromptAnswer three = PromptAnswer::kCancel;
    bool two = false;
    OnWorker([&] {
      prompt.Inform("一", "");
      two = prompt.Ask("二", "");
      three = prompt.AskYesNoCancel("三", "");
    });
    // Reset before the compares, so a failing check that leaves the slot early does not leave the
    // hook set for later tests.
    QtPrompt::SetHookForTesting({});
    QCOMPARE(texts, (std::vector<std::string>{"一", "二", "三"}));
    QVERIFY(two);
    QCOMPARE(three, PromptAnswer::kNo);
    QVERIFY(on_ui);
  }

  void splashEscEndsItAndSpacePauses() {
    {
      // An empty picture vector gives a splash with no picture.
      CSplashWnd splash({}, QStringLiteral("Trovium 数据恢复"));
      QVERIFY(!splash.HasPicture());
      QSignalSpy finished(&splash, &CSplashWnd::finished);
      splash.Start();
      QCOMPARE(splash.SecondsShown(), 3);
      uitest::MaybeShot(&splash, "splash-drawn");
      QTest::keyClick(&splash, Qt::Key_Space);
      QVERIFY(splash.CountdownPaused());
      const int paused_at = splash.Countdown();
      // 350 ms with the countdown unchanged shows the paused timer is not ticking.
      QTest::qWait(350);
      QCOMPARE(splash.Countdown(), paused_at);
      QCOMPARE(finished.count(), 0);
      QTest::keyClick(&splash, Qt::Key_Space);
      QVERIFY(!splash.CountdownPaused());
      QTRY_VERIFY(splash.Countdown() < paused_at);
      // Keys meant for other windows are swallowed while the splash is up.
      QWidget other;
      other.show();
      QTest::keyClick(&other, Qt::Key_Escape);
      QTRY_COMPARE(finished.count(), 1);
      QVERIFY(!splash.isVisible());
      // A further 250 ms with the count still 1 shows the splash does not emit finished a second
      // time.
      QTest::qWait(250);
      QCOMPARE(finished.count(), 1);  // once
    }
    {
      // Left alone it ends after its 30 ticks.
      QImage picture(320, 200, QImage::Format_RGB888);
      picture.fill(Qt::darkCyan);
      QByteArray bmp;
      QBuffer buffer(&bmp);
      buffer.open(QIODevice::WriteOnly);
      // The picture is built in memory as BMP bytes; the splash then takes its own size from it,
      // 320 × 200.
      QVERIFY(picture.save(&buffer, "BMP"));
      CSplashWnd splash(std::vector<uint8_t>(bmp.begin(), bmp.end()), QStringLiteral("T"));
      QVERIFY(splash.HasPicture());
      QCOMPARE(splash.size(), QSize(320, 200));
      QSignalSpy finished(&splash, &CSplashWnd::finished);
      splash.Start();
      // Up to 10 s for the whole countdown to run out on its own.
      QVERIFY(finished.wait(10000));
      QCOMPARE(splash.Countdown(), 0);
    }
  }

  void scanBarPausesTheClockAndFreezes() {
    ScriptedPrompt told;
    // The bar reports through the global user prompt; ScriptedPrompt keeps each shown text, and
    // the global is reset to nullptr at the end.
    SetUserPrompt(&told);
    CScanProgressDlg bar;
    bar.show();
    bar.Reset();
    // The pause button acts on the global scan clock, which IsScanPaused reads back.
    StartScanClock();
    QCOMPARE(bar.PauseButton()->text(), QStringLiteral("暂停扫描"));
    QVERIFY(!bar.AnalyseButton()->isVisible());
    // Records are shown while running.
    ProgressReport r{};
    r.reportKind = kProgressClassify;
    r.classify = {0, 5, 10};
    // Progress arrives asynchronously, so the new line is awaited with QTRY_COMPARE.
    QVERIFY(PostProgress(r));
    QTRY_COMPARE(bar.Line(1)->text(), QStringLiteral("已分类文件数: 5    总文件数: 10"));
    QCOMPARE(bar.Line(0)->text(), QStringLiteral("正在对文件分类，请耐心等候！"));
    uitest::MaybeShot(&bar, "scan-bar");

    // The hidden "分析数据" only works on a paused scan.
    bar.AnalyseButton()->click();
    // The analyse button, clicked while the scan runs, shows exactly one message and does nothing
    // else.
    QCOMPARE(told.ShownTexts().size(), size_t{1});
    QCOMPARE(told.ShownTexts()[0].text, std::string("请先点\"暂停扫描\"按钮，暂停扫描后再使用此功能！"));
    QTest::mouseClick(bar.PauseButton(), Qt::LeftButton);
    QVERIFY(IsScanPaused());
    bar.AnalyseButton()->click();
    // Clicked on a paused scan it shows no message, so the count stays at 1.
    QCOMPARE(told.ShownTexts().size(), size_t{1});
    QVERIFY(bar.Paused() && bar.Frozen());
    QCOMPARE(bar.PauseButton()->text(), QStringLiteral("继续扫描"));
    r.classify = {0, 9, 10};
    QVERIFY(PostProgress(r));
    // 450 ms for the report of 9 to arrive; the line still shows 5 because a paused bar is frozen.
    QTest::qWait(450);
    QCOMPARE(bar.Line(1)->text(), QStringLiteral("已分类文件数: 5    总文件数: 10"));  // frozen
    // An export around the pause does not lift it.
    QVERIFY(!bar.Freeze());
    QTest::mouseClick(bar.PauseButton(), Qt::LeftButton);
    QVERIFY(!IsScanPaused());
    QVERIFY(!bar.Frozen());
    QCOMPARE(bar.PauseButton()->text(), QStringLiteral("暂停扫描"));
    QTRY_COMPARE(bar.Line(1)->text(), QStringLiteral("已分类文件数: 9    总文件数: 10"));
    // An export's own freeze, released by it.
    QVERIFY(bar.Freeze());
    QVERIFY(bar.Frozen());
    bar.Release();
    QVERIFY(!bar.Frozen());
    bar.Reset();
    QVERIFY(bar.Line(0)->text().isEmpty());
    QCOMPARE(bar.Bar()->value(), 0);
    SetUserPrompt(nullptr);
  }

  void scanBarSavesTheScanBehindTheProgressDialog() {
    ScriptedPrompt told;
    SetUserPrompt(&told);
    uitest::TempFolder dir;
    ChunkOrder order;
    HitStore hits;
    // A hit store for 65536 sectors, filled from FourChunks; order and hits are what the save
    // button writes.
    QVERIFY(CreateHitStore(hits, kSectors));
    SavedScan saved = FourChunks("disk A");
    QVERIFY(ApplySavedScan(saved, kSectors, order, hits));
    const struct {
      std::string path;
      bool written;
      const char* text;
    } cases[] = {
        {dir.File("DiskScanData.dat"), true, kSaveScanDoneText},
        {dir.File("missing/DiskScanData.dat"), false, kSaveScanFailedText},
    };
    for (const auto& c : cases) {
      // The source callback runs when the button is pressed, so it reads order and hits as they
      // are at that moment.
      CScanProgressDlg bar(nullptr, [&] { return ScanSaveSource{c.path, "disk A", &order, &hits}; });
      bar.show();
      QSignalSpy finished(&bar, &CScanProgressDlg::saveFinished);
      bool frozen_while_saving = false;
      QString dialog_title;
      // The handler sees the progress dialog the save puts up and records whether the bar was
      // frozen at that moment and the dialog's title; 3000 is the wait given to it.
      uitest::WhenModal([&](QWidget* modal) {
        frozen_while_saving = bar.Frozen();
        dialog_title = modal->windowTitle();
      }, 3000);
      QTest::mouseClick(bar.SaveButton(), Qt::LeftButton);
      // Checked with no wait, so saveFinished has already been emitted by the time the click
      // returns.
      QCOMPARE(finished.count(), 1);
      QCOMPARE(finished.at(0).at(0).toBool(), c.written);
      QCOMPARE(told.ShownTexts().back().text, std::string(c.text));
      QVERIFY(!bar.Frozen());  // released by the save, which froze it
      QVERIFY(frozen_while_saving);
      QCOMPARE(dialog_title, QStringLiteral("处理信息"));
      // HasSavedScanFor accepts the file only when it records this disk name and sector count.
      QCOMPARE(HasSavedScanFor(c.path, "disk A", kSectors), c.written);
    }
    ReleaseHitStore(hits);
    SetUserPrompt(nullptr);
  }

  void scanBarSavesARealScanSession() {
    // The scan's own save question holds the scan with its chunk map
    // complete; "保存进度" is pressed meanwhile.
    HoldingPrompt prompt;
    // The scan's own save question blocks in HoldingPrompt, holding the scan mid-session while the
    // test drives the bar.
    SetUserPrompt(&prompt);
    uitest::TempFolder dir;
    const std::string image = uitest::FixtureImage("disk-mbr.img");  // big enough to be offered
    const std::string file = dir.File("DiskScanData.dat");
    app::AppCore core;
    QCOMPARE(core.StartUp({.single_instance = false, .startup_worker = false}), app::StartupStatus::kOk);
    DeviceEntry entry;
    QCOMPARE(app::MakeImageEntry(image, entry), app::ImageCheck::kOk);
    app::ScanRequest request = core.MakeScanRequest(entry, kModeAll);
    request.scan_data_file = file;
    request.scan_data_disk_name.clear();  // the session names the image itself
    request.save_scan = true;
    QVERIFY(core.StartScan(request));
    // SaveSourceOf reads the live scan each time the button is pressed, so the same bar is tried
    // both during and after the scan.
    CScanProgressDlg bar(nullptr, [&] { return SaveSourceOf(core.scan()); });
    bar.Reset();
    bar.show();
    // Up to 60 s for the scan to reach its save question.
    QTRY_VERIFY_WITH_TIMEOUT(prompt.asked.load(), 60000);
    QTest::mouseClick(bar.SaveButton(), Qt::LeftButton);
    QCOMPARE(prompt.Informed().back(), std::string(kSaveScanDoneText));
    // The saved file names the disk by ScanDataDiskName(image, 0), since the request's disk name
    // was cleared.
    QVERIFY(HasSavedScanFor(file, app::ScanDataDiskName(image, 0), entry.device_sectors));
    prompt.release = true;  // "no" to the scan's own question
    QTRY_VERIFY_WITH_TIMEOUT(core.scan()->Done(), 60000);
    // Done is polled first, then Wait joins the scan before its state is used again.
    core.scan()->Wait();

    // After the scan its chunk map is gone: nothing to save, and said so.
    std::filesystem::remove(file);
    QTest::mouseClick(bar.SaveButton(), Qt::LeftButton);
    QCOMPARE(prompt.Informed().back(), std::string(kSaveScanFailedText));
    QVERIFY(!std::filesystem::exists(file));
    core.Shutdown();
    SetUserPrompt(nullptr);
  }
};

}  // namespace trovium::ui

// Creates the QApplication the slots need and runs them in declaration order.
QTEST_MAIN(trovium::ui::BridgesTest)
#include "bridges_test.moc"
