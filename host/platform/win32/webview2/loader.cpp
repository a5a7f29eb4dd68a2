// The built-in runtime loader: what it reads from Windows and how it starts the runtime.
//
// Implements: the version probe and environment creation, each after the environment
// variables, the policies (machine before user; an elevated process takes only the machine's)
// and the installation records (the machine's 32-bit registry view before the user's);
// fixed-version folders; loading the runtime DLL by full path, once for every attempt of the
// run, and freeing it only when it says it may go.
// Does not implement: runtimes installed as packages, and other architectures than x64.

#include "loader.h"

#include <objbase.h>
#include <wrl/client.h>

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "../../../result.h"
#include "../../../runtime_search.h"
#include "../../../windows_path.h"
#include "../handles.h"
#include "../system.h"
#include "runtime_calls.h"
#include "webview2_api.h"

namespace korvinel::webview2 {

namespace {

using Microsoft::WRL::ComPtr;
using runtime::SearchFailure;
using win32::systemFunction;
using win32::UniqueKernelHandle;
using runtime::SearchSettings;

// The runtime DLL's entry point, published with environment creation's reference.
using CreateEnvironmentInternalFn = HRESULT(STDAPICALLTYPE*)(
    bool checkRunningInstance, int runtimeType, PCWSTR userDataFolder, IUnknown* options,
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* completed);
using DllCanUnloadNowFn = HRESULT(STDAPICALLTYPE*)();

constexpr char kEntryPoint[] = "CreateWebViewEnvironmentWithOptionsInternal";
// What the entry point is told about where the runtime came from.
enum class RuntimeType : int { Installed = 0, FixedVersion = 1 };

constexpr HRESULT kNotFound = HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
constexpr HRESULT kNotSupported = HRESULT_FROM_WIN32(ERROR_NOT_SUPPORTED);

// ---- Registry -------------------------------------------------------------------------------

class RegistryKey {
 public:
  RegistryKey(HKEY root, const std::wstring& path, REGSAM view) {
    if (RegOpenKeyExW(root, path.c_str(), 0, KEY_QUERY_VALUE | view, &m_key) != ERROR_SUCCESS)
      m_key = nullptr;
  }
  ~RegistryKey() {
    if (m_key) RegCloseKey(m_key);
  }
  RegistryKey(const RegistryKey&) = delete;
  RegistryKey& operator=(const RegistryKey&) = delete;

  // A string (environment references expanded) or a DWORD; nothing for other types.
  std::optional<runtime::PolicyValue> value(const wchar_t* name) const {
    if (!m_key) return std::nullopt;
    DWORD type = 0;
    DWORD size = 0;
    if (RegQueryValueExW(m_key, name, nullptr, &type, nullptr, &size) != ERROR_SUCCESS)
      return std::nullopt;
    if (type == REG_DWORD) {
      DWORD number = 0;
      size = sizeof number;
      if (RegQueryValueExW(m_key, name, nullptr, &type, reinterpret_cast<BYTE*>(&number), &size) !=
          ERROR_SUCCESS)
        return std::nullopt;
      return runtime::PolicyValue(std::uint32_t{number});
    }
    if (type != REG_SZ && type != REG_EXPAND_SZ) return std::nullopt;
    for (int attempt = 0; attempt < 4; ++attempt) {
      std::wstring text(size / sizeof(wchar_t) + 1, L'\0');
      DWORD bytes = static_cast<DWORD>(text.size() * sizeof(wchar_t));
      const LSTATUS status = RegQueryValueExW(m_key, name, nullptr, &type,
                                              reinterpret_cast<BYTE*>(text.data()), &bytes);
      if (status == ERROR_MORE_DATA) {
        size = bytes;  // the value grew meanwhile
        continue;
      }
      if (status != ERROR_SUCCESS) return std::nullopt;
      // Stored strings need not end in a terminator, and may hold one early.
      text.resize(bytes / sizeof(wchar_t));
      text.resize(text.find(L'\0') == std::wstring::npos ? text.size() : text.find(L'\0'));
      if (type == REG_EXPAND_SZ) text = expanded(text);
      return runtime::PolicyValue(std::move(text));
    }
    return std::nullopt;
  }

 private:
  static std::wstring expanded(const std::wstring& text) {
    const DWORD length = ExpandEnvironmentStringsW(text.c_str(), nullptr, 0);
    if (length == 0) return text;
    std::wstring out(length, L'\0');
    if (ExpandEnvironmentStringsW(text.c_str(), out.data(), length) != length) return text;
    out.resize(length - 1);
    return out;
  }

  HKEY m_key = nullptr;
};

// The installer records the runtime's version folder per channel, machine-wide in the 32-bit
// view of HKLM, per user in HKCU (which has a single view).
std::optional<std::wstring> installedFolder(const runtime::Candidate& candidate) {
  const bool machine = candidate.scope == runtime::Scope::Machine;
  const RegistryKey key(machine ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER,
                        L"Software\\Microsoft\\EdgeUpdate\\ClientState\\" +
                            std::wstring(runtime::channelGuid(candidate.channel)),
                        machine ? KEY_WOW64_32KEY : 0);
  auto value = key.value(L"EBWebView");
  if (!value || !std::holds_alternative<std::wstring>(*value)) return std::nullopt;
  return std::get<std::wstring>(*value);
}

std::optional<runtime::PolicyValue> policyValue(runtime::PolicyHive hive, std::wstring_view setting,
                                                std::wstring_view applicationId) {
  const RegistryKey key(
      hive == runtime::PolicyHive::Machine ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER,
      L"Software\\Policies\\Microsoft\\Edge\\WebView2\\" + std::wstring(setting), 0);
  return key.value(std::wstring(applicationId).c_str());
}

// ---- Process facts --------------------------------------------------------------------------

std::optional<std::wstring> environmentVariable(std::wstring_view name) {
  const std::wstring key(name);
  std::wstring value(256, L'\0');
  for (;;) {
    SetLastError(ERROR_SUCCESS);
    const DWORD length =
        GetEnvironmentVariableW(key.c_str(), value.data(), static_cast<DWORD>(value.size()));
    if (length == 0)
      return GetLastError() == ERROR_ENVVAR_NOT_FOUND ? std::nullopt
                                                      : std::optional<std::wstring>(L"");
    if (length < value.size()) return value.substr(0, length);
    value.resize(length);
  }
}

std::wstring executablePath() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0) return {};
    if (length < path.size()) return path.substr(0, length);
    path.resize(path.size() * 2);
  }
}

// The explicit app user model id, when the process has set one.
std::optional<std::wstring> appUserModelId() {
  using GetIdFn = HRESULT(STDAPICALLTYPE*)(PWSTR * id);
  auto getId = systemFunction<GetIdFn>(L"shell32.dll", "GetCurrentProcessExplicitAppUserModelID");
  webview2::CoTaskText id;
  if (!getId || FAILED(getId(id.put())) || !id) return std::nullopt;
  return std::wstring(id.get());
}

// Whether the process runs with a full administrator token. When that cannot be told, it is
// taken as elevated: the search then merely ignores the user's variables and policies.
bool processIsElevated() {
  HANDLE opened = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &opened)) return true;
  const UniqueKernelHandle token(opened);
  TOKEN_ELEVATION elevation{};
  DWORD size = 0;
  return !GetTokenInformation(token.get(), TokenElevation, &elevation, sizeof elevation, &size) ||
         elevation.TokenIsElevated != 0;
}

runtime::SettingSources settingSources(const std::wstring& executable) {
  runtime::SettingSources sources;
  sources.elevated = processIsElevated();
  sources.environment = environmentVariable;
  sources.policy = policyValue;
  if (auto id = appUserModelId()) sources.applicationIds.push_back(*id);
  sources.applicationIds.push_back(executable.substr(executable.find_last_of(L"\\/") + 1));
  return sources;
}

std::wstring folderOf(const std::wstring& path) {
  const auto slash = path.find_last_of(L"\\/");
  return slash == std::wstring::npos ? std::wstring() : path.substr(0, slash);
}

bool fileExists(const std::wstring& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// A fixed-version runtime has no version folder; its DLL's version resource names it.
Result<std::wstring, HRESULT> productVersion(const std::wstring& dll) {
  DWORD ignored = 0;
  const DWORD size = GetFileVersionInfoSizeW(dll.c_str(), &ignored);
  if (size == 0) return HRESULT_FROM_WIN32(GetLastError());
  std::vector<BYTE> block(size);
  if (!GetFileVersionInfoW(dll.c_str(), 0, size, block.data()))
    return HRESULT_FROM_WIN32(GetLastError());
  void* text = nullptr;
  UINT length = 0;
  if (!VerQueryValueW(block.data(), L"\\StringFileInfo\\040904B0\\ProductVersion", &text,
                      &length) ||
      !text || length == 0)
    return HRESULT_FROM_WIN32(ERROR_RESOURCE_TYPE_NOT_FOUND);
  return std::wstring(static_cast<const wchar_t*>(text));
}

// ---- The search -----------------------------------------------------------------------------

struct LocatedRuntime {
  std::wstring dll;
  RuntimeType type = RuntimeType::Installed;
  std::wstring version;  // as the probe reports it
  SearchSettings settings;
};

HRESULT failureCode(SearchFailure failure) {
  return failure == SearchFailure::NotSupported ? kNotSupported : kNotFound;
}

Result<LocatedRuntime, HRESULT> locateRuntime(SearchSettings caller) {
  const std::wstring executable = executablePath();
  LocatedRuntime located;
  located.settings = runtime::resolveSettings(caller, settingSources(executable));
  const SearchSettings& settings = located.settings;

  if (settings.browserFolder) {
    const auto fixed = runtime::fixedFolderDll(*settings.browserFolder, folderOf(executable));
    if (!fixed) return failureCode(fixed.failure());
    located.dll = fixed.value().dll;
    if (!fileExists(located.dll)) return kNotFound;
    auto version = productVersion(located.dll);
    if (!version) return version.failure();
    // One older than the creation needs is as good as none.
    if (auto usable = runtime::fixedRuntimeVersion(version.value()); !usable)
      return failureCode(usable.failure());
    located.type = RuntimeType::FixedVersion;
    located.version = std::move(version).value();
    return located;
  }

  const auto installed = runtime::findInstalledRuntime(settings, installedFolder, fileExists);
  if (!installed) return kNotFound;
  located.dll = installed->dll;
  located.version = runtime::versionString(installed->version, installed->where.channel);
  return located;
}

// The caller's channel choice travels in the options, where it has one.
// No browser folder is given by the program; the variable and the policies may name one.
SearchSettings callerSettings(ICoreWebView2EnvironmentOptions* options) {
  SearchSettings caller;
  ComPtr<ICoreWebView2EnvironmentOptions7> channels;
  if (options && SUCCEEDED(options->QueryInterface(IID_PPV_ARGS(&channels)))) {
    COREWEBVIEW2_RELEASE_CHANNELS set{};
    if (SUCCEEDED(channels->get_ReleaseChannels(&set)))
      caller.channels = static_cast<runtime::ChannelSet>(set);
    COREWEBVIEW2_CHANNEL_SEARCH_KIND kind{};
    if (SUCCEEDED(channels->get_ChannelSearchKind(&kind)))
      caller.kind = kind == COREWEBVIEW2_CHANNEL_SEARCH_KIND_LEAST_STABLE
                        ? runtime::SearchKind::LeastStableFirst
                        : runtime::SearchKind::MostStableFirst;
  }
  return caller;
}

// The runtime DLL, loaded by full path; its own dependencies come from its folder.
class RuntimeLibrary {
 public:
  explicit RuntimeLibrary(const LocatedRuntime& located)
      : m_type(located.type),
        m_module(LoadLibraryExW(located.dll.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH)),
        m_error(m_module ? S_OK : HRESULT_FROM_WIN32(GetLastError())) {}
  ~RuntimeLibrary() { freeIfUnused(); }
  RuntimeLibrary(const RuntimeLibrary&) = delete;
  RuntimeLibrary& operator=(const RuntimeLibrary&) = delete;

  HRESULT error() const { return m_error; }
  RuntimeType type() const { return m_type; }

  template <typename Function>
  Function proc(const char* name) const {
    return reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(m_module, name)));
  }

  // Frees the DLL when it says that nothing of it is in use; true once it is freed.
  bool freeIfUnused() {
    if (!m_module) return true;
    auto canUnload = proc<DllCanUnloadNowFn>("DllCanUnloadNow");
    if (!canUnload || canUnload() != S_OK) return false;
    FreeLibrary(std::exchange(m_module, nullptr));
    return true;
  }

 private:
  RuntimeType m_type;
  HMODULE m_module;
  HRESULT m_error;
};

// The runtime DLL that this run's creations use. It is loaded by the first attempt that finds a
// runtime and kept for the later ones while it holds objects of the run: a runtime update
// meanwhile installs a new version folder beside the old one, which the old DLL, loaded, keeps
// in place; a second DLL would pile up beside the first. Freed as soon as it says it is unused,
// so that the next attempt looks for the runtime afresh. Used on the user-interface thread only.
std::unique_ptr<RuntimeLibrary>& runtimeLibrary() {
  static std::unique_ptr<RuntimeLibrary> library;
  return library;
}

}  // namespace

Result<std::wstring> userDataFolder(const Result<std::wstring>& own) {
  SearchSettings caller;
  if (own) caller.userDataFolder = own.value();
  const std::wstring executable = executablePath();
  const SearchSettings settings =
      runtime::resolveSettings(std::move(caller), settingSources(executable));
  return runtime::usableUserDataFolder(settings, own ? std::string_view() : own.error(),
                                       folderOf(executable));
}

HRESULT createEnvironmentWithOptions(
    const std::wstring& profileFolder, ICoreWebView2EnvironmentOptions* options,
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* completed) {
  if (!completed) return E_POINTER;
  // Unlike the runtime's own loader, no profile folder is left to the runtime's choice: it
  // would be beside the program. userDataFolder has resolved it; it is not resolved again.
  if (!windows_path::isAbsolutePath(profileFolder)) return E_INVALIDARG;
  std::unique_ptr<RuntimeLibrary>& library = runtimeLibrary();
  // The search only when no DLL of the run is loaded.
  if (!library) {
    auto found = locateRuntime(callerSettings(options));
    if (!found) return found.failure();
    auto loaded = std::make_unique<RuntimeLibrary>(found.value());
    if (FAILED(loaded->error())) return loaded->error();
    library = std::move(loaded);
  }

  auto create = library->proc<CreateEnvironmentInternalFn>(kEntryPoint);
  const HRESULT result = create ? create(true, static_cast<int>(library->type()),
                                         profileFolder.c_str(), options, completed)
                                : HRESULT_FROM_WIN32(ERROR_PROC_NOT_FOUND);
  if (library->freeIfUnused()) library.reset();
  return result;
}

bool probeWebViewRuntime() { return locateRuntime(callerSettings(nullptr)).ok(); }

}  // namespace korvinel::webview2
