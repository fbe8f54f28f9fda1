/*
 * Compares the numbers of a declaration's slots with the place numbers held by the entities in
 * them, and searches the same slots for a UID. Both public walks go through the types by position
 * and, inside each type, through its attributes, their sockets and its resources. The check
 * gathers its fault lines in a vector and reports them at the end, while the search writes each
 * hit at once. The code only reads the declaration and takes no lock, so the caller must keep it
 * unchanged during a walk.
 */
#include "metadata/model/decl_verify.h"

#include <vector>

#include "metadata/model/decl_attr.h"
#include "metadata/model/decl_resource.h"
#include "metadata/model/decl_socket.h"
#include "metadata/model/decl_type.h"
#include "platform/format.h"

namespace kr {

namespace {

// Sends a line to the sink, or to the declaration's log when there is none.
void Emit(const TDeclReportSink& sink, std::string_view line) {
  // The test comes first because calling an empty std::function throws. A given sink replaces the
  // log, so a line never goes to both.
  if (sink)
    sink(line);
  else
    DeclarationLog().Write(line);
}

// A null attr leaves the name ending in a dot, as in "Order.", which is how a fault in an empty
// slot is labelled.
std::string QualifiedName(const TType& type, const TAttr* attr) {
  return type.Name + "." + (attr ? attr->Name : std::string());
}

// The attribute and socket slots of one type.
void VerifyAttrSlots(const TType& type, std::int32_t pos, std::vector<std::string>& faults) {
  // The caller has already tested Attrs for null. Messages print pos as the IDT, the slot where
  // the type was found, so a line still leads to the right slot when type.IDT itself is wrong.
  const TAttrs& attrs = *type.Attrs;
  for (std::int32_t n = 1; n <= attrs.Count(); ++n) {
    TAttrsRec rec;
    attrs.GetSlot(n, rec);
    if (!rec.Attr) {
      // An empty slot is correct only as a hole; with any other state it claims an attribute that
      // is not there. A filled slot is checked by its number alone, not by its state.
      if (rec.State != amrsHole)
        faults.push_back(plat::Format(
            "ERROR: состояние атрибута не соответствует содержанию name=%s pos=%d",
            {QualifiedName(type, nullptr), n}));
      continue;
    }
    const TAttr& attr = *rec.Attr;
    const std::string name = QualifiedName(type, &attr);
    // An attribute with IDA 7 in slot 5 is reported as pos=5 IDA=7. Inherited slots are compared
    // too, since a descendant keeps an attribute under the same IDA as its ancestor.
    if (attr.IDA != n)
      faults.push_back(
          plat::Format("ERROR: несоответствие индекса атрибута name=%s IDT=%d pos=%d IDA=%d",
                       {name, pos, n, attr.IDA}));
    // A deleted type's attributes may keep sockets that nothing maintains any more.
    if (type.Deleted || !attr.Sockets) continue;
    const TSockets& sockets = *attr.Sockets;
    for (std::int32_t k = 1; k <= sockets.Count(); ++k) {
      TSocketsRec srec;
      sockets.GetSlot(k, srec);
      if (srec.Socket) {
        if (srec.Socket->IDS != k)
          faults.push_back(plat::Format(
              "ERROR: несоответствие индекса сокета name=%s IDT=%d IDA=%d pos=%d IDS=%d",
              {name, pos, n, k, srec.Socket->IDS}));
      } else if (srec.State != srsHole) {
        // With no socket object to ask, the IDS printed here is the slot number k.
        faults.push_back(plat::Format(
            "ERROR: состояние сокета не соответствует содержанию name=%s IDA=%d IDS=%d",
            {name, n, k}));
      }
    }
  }
}

// Tests Resources for null itself, whereas VerifyAttrSlots leaves the test of Attrs to its caller.
void VerifyResourceSlots(const TType& type, std::int32_t pos, std::vector<std::string>& faults) {
  if (!type.Resources) return;
  const TResources& resources = *type.Resources;
  for (std::int32_t l = 1; l <= resources.Count(); ++l) {
    TResourcesRec rec;
    resources.GetSlot(l, rec);
    if (rec.Resource) {
      if (rec.Resource->IDF != l)
        faults.push_back(
            plat::Format("ERROR: несоответствие индекса ресурса name=%s IDT=%d pos=%d IDA=%d",
                         {type.Name, pos, l, rec.Resource->IDF}));
    } else if (rec.State != rrsHole) {
      faults.push_back(
          plat::Format("ERROR: состояние ресурса не соответствует содержанию name=%s pos=%d",
                       {type.Name, l}));
    }
  }
}

}  // namespace

std::string AttrsRecStateName(std::uint8_t state) {
  switch (state) {
    case amrsBase: return "amrsBase";
    case amrsInherited: return "amrsInherited";
    case amrsRedefined: return "amrsRedefined";
    case amrsHole: return "amrsHole";
    default: return "<?>";
  }
}

// Sockets have no redefined state, so a byte valid for attributes or resources must not be passed
// here.
std::string SocketsRecStateName(std::uint8_t state) {
  switch (state) {
    case srsBase: return "srsBase";
    case srsInherited: return "srsInherited";
    case srsHole: return "srsHole";
    default: return "<?>";
  }
}

std::string ResRecStateName(std::uint8_t state) {
  switch (state) {
    case rrsBase: return "rrsBase";
    case rrsInherited: return "rrsInherited";
    case rrsRedefined: return "rrsRedefined";
    case rrsHole: return "rrsHole";
    default: return "<?>";
  }
}

void VerifyPlacementMaps(const TDeclaration& declaration, bool report, std::int32_t* errorCount,
                         const TDeclReportSink& sink) {
  // Lines are collected even when report is false, because the error count is the size of this
  // vector.
  std::vector<std::string> faults;
  const TTypes& types = *declaration.Types;
  for (std::int32_t pos = 1; pos <= types.Count(); ++pos) {
    // A slot without a type has nothing to compare.
    const auto* type = static_cast<const TType*>(types.Items.GetItem(pos));
    if (!type) continue;
    // A wrong IDT does not end the check of this type; its attribute and resource slots are still
    // walked below.
    if (type->IDT != pos)
      faults.push_back(plat::Format("несоответствие индекса типа name=%s Pos=%d IDT=%d",
                                    {type->Name, pos, type->IDT}));
    if (type->Attrs) VerifyAttrSlots(*type, pos, faults);
    VerifyResourceSlots(*type, pos, faults);
  }
  const auto count = static_cast<std::int32_t>(faults.size());
  if (report) {
    for (const std::string& line : faults) Emit(sink, line);
    // Written after a clean walk as well, with a count of 0, so the log shows that the check ran
    // to its end.
    Emit(sink, plat::Format("проверка завершена ... количество ошибок %d ", {count}));
  }
  if (errorCount) *errorCount = count;
}

void SearchUID(const TDeclaration& declaration, std::int32_t uid, bool report, std::string* text,
               const TDeclReportSink& sink) {
  if (report)
    Emit(sink, plat::Format("поиск uid=%d----------------------------------------", {uid}));
  std::string result;
  // The separator goes before each line except the first, so the text has no trailing CR LF.
  auto found = [&](const std::string& line) {
    if (!result.empty()) result += "\r\n";
    result += line;
    if (report) Emit(sink, line);
  };

  const TTypes& types = *declaration.Types;
  for (std::int32_t pos = 1; pos <= types.Count(); ++pos) {
    const auto* type = static_cast<const TType*>(types.Items.GetItem(pos));
    if (!type) continue;
    if (type->UID == uid)
      found(plat::Format("ТИП ДАННЫХ ... name=%s IDT=%d", {type->Name, type->IDT}));
    if (type->Attrs) {
      const TAttrs& attrs = *type->Attrs;
      for (std::int32_t n = 1; n <= attrs.Count(); ++n) {
        TAttrsRec rec;
        attrs.GetSlot(n, rec);
        if (!rec.Attr) continue;
        const TAttr& attr = *rec.Attr;
        const std::string name = QualifiedName(*type, &attr);
        // The walk continues after a hit because several slots can carry one UID, for instance a
        // base slot and the inherited slots below it. The state in the line tells them apart.
        if (attr.UID == uid)
          found(plat::Format("АТРИБУТ ... name=%s IDT=%d IDA=%d state=%s",
                             {name, type->IDT, attr.IDA, AttrsRecStateName(rec.State)}));
        if (!attr.Sockets) continue;
        const TSockets& sockets = *attr.Sockets;
        for (std::int32_t k = 1; k <= sockets.Count(); ++k) {
          TSocketsRec srec;
          sockets.GetSlot(k, srec);
          if (!srec.Socket || srec.Socket->UID != uid) continue;
          // The word is written in Latin letters.
          found(plat::Format("COKET ... name=%s IDT=%d IDA=%d IDS=%d state=%s",
                             {name, type->IDT, attr.IDA, srec.Socket->IDS,
                              SocketsRecStateName(srec.State)}));
        }
      }
    }
    if (type->Resources) {
      const TResources& resources = *type->Resources;
      for (std::int32_t l = 1; l <= resources.Count(); ++l) {
        TResourcesRec rec;
        resources.GetSlot(l, rec);
        if (!rec.Resource || rec.Resource->UID != uid) continue;
        found(plat::Format("РЕСУРС ... %s IDT=%d IDF=%d state=%s",
                           {type->Name, type->IDT, rec.Resource->IDF,
                            ResRecStateName(rec.State)}));
      }
    }
  }
  // Replaces whatever the caller's string held, and leaves it empty when nothing matched.
  if (text) *text = std::move(result);
}

}  // namespace kr
