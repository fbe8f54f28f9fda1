// One running instance of the program per application name and user.
//
// The instance that comes first holds the marker of the name: an exclusive lock on the file
// "<folder>/<base>.lock" and a local socket "<folder>/<base>.sock" on which it listens. A later
// instance finds the lock taken, connects to the socket and asks the first one to come forward;
// the first one runs its activation handler. The first instance removes both files when it
// ends; the lock goes with the process that held it, so a marker left by a process that died
// blocks nobody: the next instance takes the lock and replaces the socket.
//
// <folder> is $XDG_RUNTIME_DIR, or "/tmp/kr-<user id>" made private to the user; <base> is
// "ps" followed by the name with every byte other than an ASCII letter, a digit, "-", "_" or "."
// written as "%XX" (hexadecimal), or "ps~" and the MD5 digest of the name when that would not
// fit a socket's name.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "foundation/containers/root_object.h"

namespace kr {

class TProcessSingleton : public TObject {
 public:
  // Makes the marker of the name, unless another live instance holds it. An empty name makes
  // nothing (the check is off). A failure of the system raises its error.
  explicit TProcessSingleton(std::string name);
  // Gives up the marker.
  ~TProcessSingleton() override;
  TProcessSingleton(const TProcessSingleton&) = delete;
  TProcessSingleton& operator=(const TProcessSingleton&) = delete;

  // True when another instance holds the marker of the name; it has then been asked to come
  // forward. False when there is none (this instance holds the marker, the name is empty, or the
  // other instance ended meanwhile, in which case this one takes the marker over).
  bool ActivateOther();

  // Runs, on the singleton's own thread, each time another instance asks this one to come
  // forward (the application brings its main window to the front there).
  void SetOnActivate(std::function<void()> handler);

  const std::string& Name() const { return FName; }
  // True while this instance holds the marker.
  bool HoldsMarker() const { return FListener != nullptr; }

  // The system path of the folder holding the markers; made when missing. Raises when it cannot
  // be made or is not private to the user.
  static std::string MarkerFolder();
  // The base of the marker files of a name (see above).
  static std::string MarkerBaseName(std::string_view name);

 private:
  class TListener;
  friend class TListener;

  // Takes the lock and starts listening when the lock is free; false when another holds it.
  bool TryTakeMarker();
  void RunOnActivate();

  std::string FName;
  std::string FLockPath;
  std::string FSocketPath;
  int FLockFd = -1;
  std::unique_ptr<TListener> FListener;
  std::mutex FHandlerLock;
  std::function<void()> FOnActivate;
};

}  // namespace kr
