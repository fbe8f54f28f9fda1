// Takes arbitrary bytes as a value of the client session's layout store (the registry file hands
// it back as it was written, or damaged): the first byte picks the key ("DesignerMenus",
// "Toolbars" or the user's "Painter."), the second is the stored cell's kind and the rest its
// data. A session loads the layout: nothing may raise or crash, the layout counts as loaded, and
// what was read must save and load again into the same records.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <memory>
#include <string>

#include "foundation/cells/cell.h"
#include "foundation/registry/config_store.h"
#include "foundation/registry/registry.h"
#include "fuzz_support.h"
#include "runtime/session/client_plugins.h"
#include "runtime/session/client_session.h"
#include "runtime/client/toolbar_manager.h"
#include "ui/controls/desktop_painter.h"

using namespace kr;

namespace {

constexpr const char* kUser = "fuzz";

bool Setup() {
  static const std::string path = fuzz::ProcessPath("session_layout_fuzz", ".krr");
  if (!OpenRegistryFile(path, 0)) return false;
  // Closed before the registry's own statics go at exit (a file still open then would be
  // closed against a list of open files already destroyed).
  std::atexit([] { CloseRegistryFile(); });
  return true;
}

TUserLoginInfo Designer() {
  TUserLoginInfo info;
  info.UserName = kUser;
  info.LoginKind = lkDesigner;
  return info;
}

// The three records a session holds after loading, as it writes them.
struct TLayoutImage {
  TCellHolder Menus, Toolbars, Painter;
};

TLayoutImage Image(TClientSession& session) {
  return {TCellHolder(session.DesignMenuConfig()->AsCell()),
          TCellHolder(session.ToolbarManager()->SaveToRecord()),
          session.PainterImage()->SaveToCell()};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool ready = Setup();
  if (!ready) std::abort();
  if (size < 2) return 0;
  const std::string keys[] = {kLayoutDesignerMenus, kLayoutToolbars,
                              std::string(kLayoutPainterPrefix) + kUser};
  const std::string& key = keys[data[0] % 3];
  try {
    TConfigStore store(kSessionLayoutStore);
    for (const std::string& other : keys) store.WriteCell(other, StringToCell(""));
    store.WriteCell(key, MakeCell(data[1], data + 2, size - 2));
  } catch (const std::exception&) {
    return 0;  // a value the registry does not take never reaches the session
  }

  TLayoutImage first;
  {
    TClientSession session(Designer());
    session.SetPerUserPainter(true);
    session.LoadLayout();
    if (!session.LayoutLoaded()) std::abort();
    first = Image(session);
    session.SaveLayout();
  }
  TClientSession again(Designer());
  again.LoadLayout();
  const TLayoutImage second = Image(again);
  if (!SameCell(first.Menus.get(), second.Menus.get()) ||
      !SameCell(first.Toolbars.get(), second.Toolbars.get()) ||
      !SameCell(first.Painter.get(), second.Painter.get())) {
    std::abort();
  }
  return 0;
}
