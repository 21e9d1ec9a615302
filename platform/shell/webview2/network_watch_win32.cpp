/*
 * Posts a message to a window when the machine gains a kind of connection it lacked. start() reads
 * the present connectivity, finds the manager's connection point and registers a Sink that begins
 * from that reading; the Sink then compares each report with the one before. NetworkWatch owns a
 * State with the connection point and the cookie, and destroying that State ends the registration.
 */
#include "shell/webview2/network_watch_win32.h"

// clang-format off
#include <objbase.h>
#include <ocidl.h>
#include <netlistmgr.h>
// clang-format on

#include <atomic>
#include <utility>

#include "shell/webview2/com.h"

namespace tovra::shell::webview2 {
namespace {

// The bits that count as a connection. A report that sets only others, such as the subnet bits,
// posts nothing.
constexpr NLM_CONNECTIVITY kConnected = static_cast<NLM_CONNECTIVITY>(
    NLM_CONNECTIVITY_IPV4_LOCALNETWORK | NLM_CONNECTIVITY_IPV4_INTERNET |
    NLM_CONNECTIVITY_IPV6_LOCALNETWORK | NLM_CONNECTIVITY_IPV6_INTERNET);

// The sink the Network List Manager calls; it only posts, so nothing of ours runs inside COM's
// call.
class Sink final : public INetworkListManagerEvents {
 public:
  Sink(HWND target, UINT message, NLM_CONNECTIVITY now) noexcept
      : target_(target), message_(message), last_(now) {}

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) noexcept override {
    if (!out) return E_POINTER;
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_INetworkListManagerEvents)) {
      AddRef();
      *out = static_cast<INetworkListManagerEvents*>(this);
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() noexcept override { return ++references_; }
  ULONG STDMETHODCALLTYPE Release() noexcept override {
    const ULONG left = --references_;
    if (left == 0) delete this;
    return left;
  }
  HRESULT STDMETHODCALLTYPE ConnectivityChanged(NLM_CONNECTIVITY now) noexcept override {
    // Keeps the bits that are set now and were clear in the last report: IPv4 local to IPv4
    // Internet is a gain, the same state reported twice is not. A loss posts nothing but is stored
    // below, so the connection's return counts again.
    const bool gained = (now & kConnected & ~last_) != 0;
    last_ = now;
    if (gained) ::PostMessageW(target_, message_, 0, 0);
    return S_OK;
  }

 private:
  ~Sink() = default;
  // Starts at one for whoever calls new; Release deletes the object at zero, which is why the
  // destructor is private.
  std::atomic<ULONG> references_{1};
  HWND target_;
  UINT message_;
  NLM_CONNECTIVITY last_;
};

}  // namespace

struct NetworkWatch::State {
  Com<IConnectionPoint> point;
  DWORD cookie = 0;
  // A point still set here means that Advise succeeded; start() clears it otherwise.
  ~State() {
    if (point) point->Unadvise(cookie);
  }
};

NetworkWatch::NetworkWatch(std::unique_ptr<State> state) noexcept : state_(std::move(state)) {}
NetworkWatch::NetworkWatch(NetworkWatch&&) noexcept = default;
NetworkWatch& NetworkWatch::operator=(NetworkWatch&&) noexcept = default;
NetworkWatch::~NetworkWatch() = default;

Result<NetworkWatch> NetworkWatch::start(HWND target, UINT message) {
  Com<INetworkListManager> manager;
  if (FAILED(::CoCreateInstance(CLSID_NetworkListManager, nullptr, CLSCTX_ALL,
                                IID_INetworkListManager,
                                reinterpret_cast<void**>(manager.put()))) ||
      !manager) {
    return fail("the Network List Manager is not available");
  }
  // Stays at disconnected if the call below fails, so the first connection reported then counts as
  // a gain.
  NLM_CONNECTIVITY now = NLM_CONNECTIVITY_DISCONNECTED;
  manager->GetConnectivity(&now);
  Com<IConnectionPointContainer> container;
  auto state = std::make_unique<State>();
  if (FAILED(manager->QueryInterface(IID_IConnectionPointContainer,
                                     reinterpret_cast<void**>(container.put()))) ||
      !container ||
      FAILED(container->FindConnectionPoint(IID_INetworkListManagerEvents, state->point.put())) ||
      !state->point) {
    return fail("the Network List Manager sends no connectivity events");
  }
  // The connection point takes its own reference in Advise, so this one may go when start()
  // returns.
  auto sink = Com<Sink>::adopt(new Sink(target, message, now));
  if (FAILED(state->point->Advise(sink.get(), &state->cookie))) {
    // Without this, the destructor of State would call Unadvise with a cookie that was never
    // issued.
    state->point = Com<IConnectionPoint>();
    return fail("the Network List Manager refused the connectivity listener");
  }
  return NetworkWatch(std::move(state));
}

}  // namespace tovra::shell::webview2
