// The client's side of the error snapshot (error_snap.h): a snapshot taken of this program, with
// its screenshot. Apart from the record and the files, which the server program shares, because
// the screenshot is the window layer's.
#include "platform/datetime.h"
#include "runtime/base/error_snap.h"
#include "runtime/client/screenshot.h"

namespace kr {

std::unique_ptr<TErrorSnap> TErrorSnap::CreateFor(std::string_view message,
                                                  std::string_view logFile,
                                                  std::string_view header) {
  auto snap = std::make_unique<TErrorSnap>();
  snap->Message = message;
  snap->Time = plat::Now();
  // The snapshot is taken while an error is handled: what cannot be had is left out.
  try {
    snap->ReadLogExcerpt(logFile, header);
  } catch (const std::exception&) {
  }
  try {
    snap->TakeScreenShot();
  } catch (const std::exception&) {
  }
  return snap;
}

void TErrorSnap::TakeScreenShot() { SetScreenshot(TScreenShot::Shared().Capture()); }

}  // namespace kr
