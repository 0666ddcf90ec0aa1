// Windows side of file_dialogs.h: the common item dialogs (IFileOpenDialog, IFileSaveDialog).
#ifdef _WIN32

#include "lib/file_dialogs.h"

#include "base/logging.h"
#include "base/utf8_path.h"
#include "lib/dialog_file_type.h"

// windows.h first: the shell headers build on it.
#include <windows.h>

#include <shobjidl.h>

#include <filesystem>
#include <utility>

namespace morvex {
namespace {

spdlog::logger& log() {
  return logging::logger("morvex");
}

// On Windows a path's native string is UTF-16, so the path conversion also serves for titles and
// filter texts.
std::wstring wide(std::string_view text) {
  return path_from_utf8(text).native();
}

// Releases a COM interface once.
template <class T>
class ComRef {
 public:
  ComRef() = default;
  // A copy would hold the same pointer without a reference of its own and release it twice.
  ComRef(const ComRef&) = delete;
  ComRef& operator=(const ComRef&) = delete;
  ~ComRef() {
    if (p_ != nullptr)
      p_->Release();
  }
  T* operator->() const { return p_; }
  T* get() const { return p_; }
  // For COM out parameters. Use it on an empty ComRef only, since it does not release a pointer
  // already held.
  T** put() { return &p_; }

 private:
  T* p_ = nullptr;
};

// COM for the calling thread while it lives (the main thread's apartment may exist already).
class ComScope {
 public:
  ComScope()
      : result_(::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE)) {}
  ComScope(const ComScope&) = delete;
  ComScope& operator=(const ComScope&) = delete;
  ~ComScope() {
    // S_FALSE, returned when the thread already had COM initialised, is a success as well and
    // needs its own matching uninitialise. A failed call must not be balanced.
    if (SUCCEEDED(result_))
      ::CoUninitialize();
  }

 private:
  HRESULT result_;
};

// Puts the dialog in the default path's folder (when it names one that exists) and proposes
// its file name.
void set_default_path(IFileDialog& dialog, std::string_view default_path) {
  if (default_path.empty())
    return;
  const std::filesystem::path path = path_from_utf8(default_path);
  // For "models/cat.obj" the folder becomes the absolute path of models and the proposed name
  // cat.obj. A bare "cat.obj" has no parent, so the dialog picks its own folder.
  if (path.has_parent_path()) {
    std::error_code error;
    const std::filesystem::path folder = std::filesystem::absolute(path.parent_path(), error);
    ComRef<IShellItem> item;
    // The shell needs a full path here and fails for a folder that does not exist; the file name
    // is still proposed then.
    if (!error &&
        SUCCEEDED(::SHCreateItemFromParsingName(folder.c_str(), nullptr, IID_PPV_ARGS(item.put()))))
      dialog.SetFolder(item.get());
  }
  if (path.has_filename())
    dialog.SetFileName(path.filename().c_str());
}

std::optional<std::string> run_dialog(bool save, std::string_view title,
                                      std::string_view default_path,
                                      std::span<const std::string_view> patterns,
                                      std::string_view description) {
  // Declared before the interfaces so that it is destroyed after them: they must be released while
  // COM is still initialised.
  const ComScope com;
  ComRef<IFileDialog> dialog;
  const HRESULT created =
      ::CoCreateInstance(save ? CLSID_FileSaveDialog : CLSID_FileOpenDialog, nullptr,
                         CLSCTX_INPROC_SERVER, IID_PPV_ARGS(dialog.put()));
  if (FAILED(created)) {
    log().warn("Failed to create the file dialog: HRESULT {:#010x}",
               static_cast<uint32_t>(created));
    return std::nullopt;
  }
  FILEOPENDIALOGOPTIONS options = 0;
  // Read first so that the dialog's default options stay set beside the ones added here. Forcing
  // the file system keeps out items without a path, which GetDisplayName could not name below.
  dialog->GetOptions(&options);
  options |= FOS_FORCEFILESYSTEM | FOS_PATHMUSTEXIST;
  options |= save ? FOS_OVERWRITEPROMPT : FOS_FILEMUSTEXIST;
  dialog->SetOptions(options);
  dialog->SetTitle(wide(title).c_str());
  if (!patterns.empty()) {
    const DialogFileType type = dialog_file_type(patterns, description);
    // The filter holds bare pointers into these two strings, so they must stay alive until
    // SetFileTypes has returned.
    const std::wstring name = wide(type.name);
    const std::wstring type_patterns = wide(type.patterns);
    const COMDLG_FILTERSPEC filter{name.c_str(), type_patterns.c_str()};
    dialog->SetFileTypes(1, &filter);
  }
  set_default_path(*dialog.get(), default_path);

  // Blocks until the dialog closes. The owner is the calling thread's active window; with none the
  // dialog has no owner.
  const HRESULT shown = dialog->Show(::GetActiveWindow());
  // Cancelling is a normal outcome, so it is told apart from failures and not logged.
  if (shown == HRESULT_FROM_WIN32(ERROR_CANCELLED))
    return std::nullopt;
  ComRef<IShellItem> item;
  PWSTR chosen = nullptr;
  // The order matters: the result is asked for only after a successful Show, and item is
  // dereferenced only once GetResult has filled it.
  if (FAILED(shown) || FAILED(dialog->GetResult(item.put())) ||
      FAILED(item->GetDisplayName(SIGDN_FILESYSPATH, &chosen))) {
    log().warn("The file dialog failed: HRESULT {:#010x}", static_cast<uint32_t>(shown));
    return std::nullopt;
  }
  // Copies the name into our own string before the shell's buffer, which the caller must free, is
  // given back.
  std::string path = utf8_from_path(std::filesystem::path(chosen));
  ::CoTaskMemFree(chosen);
  if (path.empty())
    return std::nullopt;
  return path;
}

}  // namespace

std::optional<std::string> open_file_dialog(std::string_view title, std::string_view default_path,
                                            std::span<const std::string_view> filter_patterns,
                                            std::string_view filter_description) {
  return run_dialog(false, title, default_path, filter_patterns, filter_description);
}

std::optional<std::string> save_file_dialog(std::string_view title, std::string_view default_path,
                                            std::span<const std::string_view> filter_patterns,
                                            std::string_view filter_description) {
  return run_dialog(true, title, default_path, filter_patterns, filter_description);
}

}  // namespace morvex

#endif  // _WIN32
