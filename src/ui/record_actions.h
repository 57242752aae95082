#pragma once
// What the context menus and the preview pane do with one record: open it
// with the desktop's program, export it (a file, or a directory with all
// below it) into a folder the user picks. The device is read on a worker
// behind the modal progress dialog, never on the UI thread.

#include <QWidget>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>

#include "export/quick_open.h"
#include "export/save_current.h"

namespace trovium {
class FoundFileStore;
namespace app {
class AppCore;
}
}  // namespace trovium

namespace trovium::ui {

// The scan's progress display, held still while a single record is copied:
// pause returns true when it paused it; resume is called only then.
struct ScanDisplayHold {
  std::function<bool()> pause;
  std::function<void()> resume;
};

// The lines above a record's preview: its name, size and times ("" when
// there is no such record).
std::string RecordHeaderText(const FoundFileStore& store, uint32_t volume, uint32_t record);

// The request for a record of the core's store, from the current source,
// the last scan and the recovery mode. `prompt` may be null (GetUserPrompt()).
RecordRequest MakeRecordRequest(app::AppCore& core, uint32_t volume, uint32_t record, UserPrompt* prompt);

// "打开": the file copied into the temporary folder and handed to `opener`
// (the desktop's program when empty); "打开文件失败！" when that failed.
// A directory is not opened here (the results view lists it instead).
// True when the copy was handed over.
bool OpenRecord(QWidget* parent, app::AppCore& core, uint32_t volume, uint32_t record,
                const FileOpener& opener = {}, const ScanDisplayHold& hold = {});

// "导出": the export dialog for the folder and the two policies, the copy
// behind the progress dialog, then the summary (or "导出文件终止！").
// True when the copy ran to its end.
bool ExportRecord(QWidget* parent, app::AppCore& core, uint32_t volume, uint32_t record,
                  const ScanDisplayHold& hold = {});

}  // namespace trovium::ui
