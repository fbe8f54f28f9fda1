#include "metadata/keeper/meta_file_tree.h"

#include <exception>

#include "foundation/cells/cell.h"
#include "foundation/base/errors.h"
#include "metadata/constructor/meta_constructor.h"

namespace kr {

namespace {

bool IsBlank(std::string_view text) {
  for (char c : text)
    if (static_cast<unsigned char>(c) > ' ') return false;
  return true;
}

}  // namespace

// The base works over no tree and never owns one: the tree belongs to the declaration.
TConstructorVFSLocalCS::TConstructorVFSLocalCS()
    : TVFSLocal(TVFSLocal::CreateOverRecord, nullptr, false) {}

TConstructorVFSLocalCS::~TConstructorVFSLocalCS() = default;

PCellTree TConstructorVFSLocalCS::Tree() { return RecordProvider ? RecordProvider() : nullptr; }

void TConstructorVFSLocalCS::SetTree(PCellTree) { RaiseError("Запрещено менять указатель"); }

// Attaching inside Lock: the base's maker is shared by every thread that uses this tree.
template <class F>
auto TConstructorVFSLocalCS::Attached(F&& operation) {
  plat::TCriticalSectionGuard guard(Lock);
  PCellTree tree = Tree();
  if (!tree) RaiseError("Дерево файлов метаданных не получено");
  TVFSLocal::SetTree(tree);
  struct TDetach {
    TConstructorVFSLocalCS& Self;
    ~TDetach() { Self.TVFSLocal::SetTree(nullptr); }
  } detach{*this};
  return operation();
}

template <class F>
void TConstructorVFSLocalCS::Edit(F&& operation) {
  if (!Constructor) RaiseError("Нет конструтора метаданных");
  Constructor->BeginAlteration();
  try {
    Attached(operation);
  } catch (...) {
    try {
      Constructor->EndAlteration(false);
    } catch (const std::exception&) {
      // The error of the operation is the one the caller must see.
    }
    throw;
  }
  Constructor->EndAlteration(true);
}

void TConstructorVFSLocalCS::List(std::string_view path, plat::TStringList& strings) {
  Attached([&] { TVFSLocal::List(path, strings); });
}

bool TConstructorVFSLocalCS::FolderExists(std::string_view path) {
  return Attached([&] { return TVFSLocal::FolderExists(path); });
}

bool TConstructorVFSLocalCS::FileExists(std::string_view path) {
  return Attached([&] { return TVFSLocal::FileExists(path); });
}

TCellHolder TConstructorVFSLocalCS::ReadFile(std::string_view path) {
  return Attached([&] { return TVFSLocal::ReadFile(path); });
}

void TConstructorVFSLocalCS::CreateFolder(std::string_view path) {
  Edit([&] { TVFSLocal::CreateFolder(path); });
}

void TConstructorVFSLocalCS::Delete(std::string_view path) {
  Edit([&] { TVFSLocal::Delete(path); });
}

void TConstructorVFSLocalCS::WriteFile(std::string_view path, PConstCell cell) {
  Edit([&] { TVFSLocal::WriteFile(path, cell); });
}

void TConstructorVFSLocalCS::Clear() {
  Edit([&] { TVFSLocal::Clear(); });
}

// Called with the tree attached.
bool TConstructorVFSLocalCS::TextNeedsWrite(std::string_view fileName, std::string_view text,
                                            bool keep) {
  if (!TVFSLocal::FileExists(fileName)) return true;
  TCellHolder cell = TVFSLocal::ReadFile(fileName);
  if (CellKind(cell.get()) != kCellStr) return !keep;  // a file of another kind has content
  const std::string present = CellToString(cell.get());
  if (present == text) return false;
  return !keep || IsBlank(present);
}

void TConstructorVFSLocalCS::WriteText(std::string_view fileName, std::string_view text,
                                       bool keep) {
  // A read first, so that an unchanged file costs no alteration session; the test is repeated
  // inside the session, where no other writer can come between.
  if (!Attached([&] { return TextNeedsWrite(fileName, text, keep); })) return;
  Edit([&] {
    if (!TextNeedsWrite(fileName, text, keep)) return;
    TCellHolder cell(StringToCell(text));
    TVFSLocal::WriteFile(fileName, cell.get());
  });
}

std::string TConstructorVFSLocalCS::ReadText(std::string_view fileName) {
  return Attached([&] {
    if (!TVFSLocal::FileExists(fileName)) return std::string();
    TCellHolder cell = TVFSLocal::ReadFile(fileName);
    return CellToString(cell.get());
  });
}

}  // namespace kr
