#include "runtime/omui/form_files.h"

#include "data/facade/om_forms.h"
#include "data/facade/om_global.h"
#include "foundation/base/errors.h"
#include "foundation/cells/cell_tree.h"
#include "foundation/cells/compressed_cell.h"
#include "foundation/cells/obj_maker.h"
#include "foundation/files/engine_paths.h"
#include "foundation/registry/keeper.h"
#include "metadata/model/declaration.h"
#include "platform/file.h"
#include "platform/folder.h"
#include "runtime/omui/portable_addr.h"
#include "storage/blob/blob_file_io.h"
#include "storage/forms/form_configurations.h"
#include "storage/forms/form_record_reader.h"
#include "ui/dialogs/dialogs.h"

namespace kr {

namespace {

constexpr int kExchName = 1;
constexpr int kExchFormType = 2;
constexpr int kExchFormKind = 3;
constexpr int kExchResource = 4;
constexpr int kExchIdentity = 5;

// Writes the bytes under a temporary name beside the file and renames them into place; the
// file's folder is made when missing. A temporary that an export killed mid-write left beside the
// file goes when the file is next written or read.
void WriteWholeFile(const std::string& fileName, PConstCell cell) {
  const std::string path = MakeAbsolutePath(fileName);
  const std::string folder = ExtractFileDir(path);
  if (!folder.empty() && !plat::ForceDirectories(folder)) RaiseErrorFmt("Не удалось создать папку %s", {folder});
  RemoveLeftoverTemporaries(path);
  WriteFileReplacing(path, cell, CellSize(cell), true);
}

PCell ReadWholeCell(const std::string& fileName) {
  const std::string bytes = ReadWholeFile(MakeAbsolutePath(fileName), kMaxCellSize);
  return ReadCellFromBytes(bytes.data(), bytes.size());
}

TOMForm* RequireForm(TOMGlobal& global, const TOMFormAddr& address) {
  TOMForm* form = global.FormByAddr(address);
  if (!form || !form->GetFormDecl()) RaiseError("Форма не найдена");
  return form;
}

// The form's resource as an uncompressed record: its override file when there is one, else
// what the store holds (an empty record when it holds nothing).
TCellHolder ResourceToExport(TOMForm& form) {
  TCellHolder resource;
  if (FormOverrideFileExists(form.FormGUID)) {
    ShowWarningNotice("Внимание! Ресурс формы экспортирован из файла", "Экспорт формы");
    resource.reset(ReadFormOverrideFile(form.FormGUID));
  } else {
    resource.reset(form.ReadResources());
  }
  if (!resource) resource.reset(NewCellTree(0));
  if (CellKind(resource.get()) == kCellZip) resource.reset(ZDecompressCell(resource.get()));
  return resource;
}

}  // namespace

// --- Override files ---------------------------------------------------------------------------

std::string FormsFolder() { return JoinPath(BaseFolder(), "Forms"); }

std::string FormOverrideFileName(const TGUID& formGUID) {
  return JoinPath(FormsFolder(), FormUID(formGUID) + ".fr");
}

// A "new" file is a whole resource whose replacement a crash cut short: it counts as the file.
bool FormOverrideFileExists(const TGUID& formGUID) {
  const std::string path = FormOverrideFileName(formGUID);
  return plat::FileExists(path) || plat::FileExists(path + "new");
}

PCell ReadFormOverrideFile(const TGUID& formGUID) {
  const std::string path = FormOverrideFileName(formGUID);
  FinishFileReplacement(path);
  if (!plat::FileExists(path)) return nullptr;
  return ReadWholeCell(path);
}

// Through "tmp" and "new" beside the file, with fixed names: a crash leaves the old resource or
// the new one, and no more than one partial "tmp", which the next save writes over.
void WriteFormOverrideFile(const TGUID& formGUID, PCell cell) {
  TCellHolder owned(cell);
  if (!owned) RaiseError("Нет ресурса формы");
  const std::string path = FormOverrideFileName(formGUID);
  const std::string folder = ExtractFileDir(path);
  if (!plat::ForceDirectories(folder)) RaiseErrorFmt("Не удалось создать папку %s", {folder});
  WriteFileReplacing(path, [&](plat::TStream& stream) { WriteCellToStream(owned.get(), stream); });
}

// --- Exchange files ---------------------------------------------------------------------------

TFormExchangeRecord ReadFormExchangeRecord(PConstCell tree) {
  if (CellKind(tree) != kCellTree) RaiseDamagedFormRecord("файл обмена", "не дерево ячеек");
  TFormRecordReader reader(tree, "файл обмена");
  PConstCell root = reader.Root();
  if (!root) reader.RaiseDamaged("нет записи");
  TFormExchangeRecord record;
  record.Name = reader.ReadString(root, kExchName);
  const std::int32_t type = reader.ReadInteger(root, kExchFormType, 0);
  const std::int32_t kind = reader.ReadInteger(root, kExchFormKind, 0);
  if (type < ftNone || type > ftFolder) reader.RaiseDamaged(kExchFormType);
  if (kind < fkNone || kind > fkList) reader.RaiseDamaged(kExchFormKind);
  record.FormType = static_cast<TFormType>(type);
  record.FormKind = static_cast<TFormKind>(kind);
  record.MetaIdentity = reader.ReadString(root, kExchIdentity);
  PConstCell resource = reader.Child(root, kExchResource);
  if (CellKind(resource) != kCellTree) reader.RaiseDamaged(kExchResource);
  CheckCellTreeBlock(resource, CellSize(resource));
  record.Resource.reset(CopyCell(resource));
  return record;
}

TFormExchangeRecord ReadFormExchangeFile(std::string_view fileName) {
  RemoveLeftoverTemporaries(MakeAbsolutePath(fileName));
  TCellHolder tree(ReadWholeCell(std::string(fileName)));
  return ReadFormExchangeRecord(tree.get());
}

std::string MetaIdentity(TOMGlobal& global) {
  TDeclaration* decl = global.Declaration();
  if (!decl) RaiseError("нет метаданных");
  return decl->GUID;
}

void ExportFormToFile(TOMGlobal& global, const TOMFormAddr& address, std::string_view fileName) {
  TOMForm* form = RequireForm(global, address);
  const TFormDecl& decl = *form->GetFormDecl();
  TObjMaker maker(TObjMaker::CreateNew);
  maker.WriteString(kExchName, decl.Name);
  maker.WriteInteger(kExchFormType, decl.FormType);
  maker.WriteInteger(kExchFormKind, decl.FormKind);
  maker.WriteString(kExchIdentity, MetaIdentity(global));
  TCellHolder resource = ResourceToExport(*form);
  maker.SetCellAt(kExchResource, ConvertFormAddrs(resource.get(), kFormAddrsToText, global));
  TCellHolder tree(maker.DetachTree(true));
  WriteWholeFile(std::string(fileName), tree.get());
}

void ExportFormToFile(const TOMFormAddr& form, std::string_view fileName) {
  ExportFormToFile(OMGlobal(), form, fileName);
}

TOMForm* ImportFormFromFile(TOMGlobal& global, const TOMTypeAddr& classAddr,
                            std::string_view fileName, const TOMFormAddr* target) {
  // Everything that can refuse the file runs before the update begins.
  const TFormExchangeRecord record = ReadFormExchangeFile(fileName);
  // A file without an identity names no metadata, so it is never taken for this one.
  const bool same = !record.MetaIdentity.empty() && record.MetaIdentity == MetaIdentity(global);
  const int mode = same ? kFormAddrsFromText : kFormAddrsKeep;
  TCellHolder compressed;
  {
    TCellHolder converted(ConvertFormAddrs(record.Resource.get(), mode, global));
    compressed.reset(ZCompressCell(converted.get(), kCellZip));
  }
  TOMType* type = global.TypeByAddr(classAddr);
  if (!target && (!type || type->IsDeleted())) RaiseError("Класс формы не найден");

  std::unique_ptr<TOMFormAddr> made;
  std::unique_ptr<TFormModifier> created;
  global.BeginUpdate();
  bool open = true;
  try {
    TOMForm* form = nullptr;
    if (target) {
      form = RequireForm(global, *target);
      const TFormDecl& decl = *form->GetFormDecl();
      if ((decl.FormType != record.FormType || decl.FormKind != record.FormKind) &&
          !AskYesNo("Импорт ресурса",
                    "Не совпадают типы импортируемой и существующей форм.\rПродолжить ?", nullptr)) {
        open = false;
        global.CancelUpdate();
        return nullptr;
      }
    } else {
      created = std::make_unique<TFormModifier>(global, type->ID);
      created->Decl->Name = record.Name;
      created->Decl->FormType = record.FormType;
      created->Decl->FormKind = record.FormKind;
      created->SaveDecl();
      form = RequireForm(global, created->FormAddr());
    }
    made = form->FormAddr();
    form->WriteResources(compressed.get());
    open = false;
    global.EndUpdate();
  } catch (...) {
    // A form made here goes again with all its records, so that a failed import leaves no
    // trace (not even a declaration marked deleted, or one half written).
    if (created) {
      // The import's own error is the one to report, and the update is ended either way.
      try {
        created->Discard();
      } catch (const std::exception&) {
      }
    }
    if (open) global.CancelUpdate();
    throw;
  }
  // The update may have rebuilt the facade: the form is looked up again.
  return global.FormByAddr(*made);
}

TOMForm* ImportFormFromFile(const TOMTypeAddr& classAddr, std::string_view fileName,
                            const TOMFormAddr* target) {
  return ImportFormFromFile(OMGlobal(), classAddr, fileName, target);
}

}  // namespace kr
