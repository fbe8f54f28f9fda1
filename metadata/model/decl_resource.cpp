/*
 * Keeps a type's resources in numbered slots, where the state decides whether the map frees the
 * resource, and makes copies of single resources. Placing a resource sets its number, hands it the
 * map's declaration and registers it there. The copying functions go through virtual calls, so a
 * descendant class can keep its own type and fields.
 */
#include "metadata/model/decl_resource.h"

#include "foundation/base/errors.h"
#include "platform/list.h"

namespace kr {

TResRecState CheckResRecState(std::uint8_t state) {
  if (state > rrsHole) RaiseCaseOutOfRangeProc("AState");
  return static_cast<TResRecState>(state);
}

// --- TResource ------------------------------------------------------------------------------

void TResource::Assign(const TDeclEntity& source) {
  TDeclEntity::Assign(source);
  // A source of another class throws std::bad_cast. IDF is not copied, since it belongs to the
  // slot and not to the content.
  const auto& from = dynamic_cast<const TResource&>(source);
  Name = from.Name;
  Setting1 = from.Setting1;
  Setting2 = from.Setting2;
  Setting3 = from.Setting3;
}

std::unique_ptr<TResource> CloneResource(const TResource* resource) {
  if (!resource) return nullptr;
  // The object comes from the resource's own class, so a descendant that does not override
  // NewOfSameClass is copied as a plain TResource.
  std::unique_ptr<TResource> copy = resource->NewOfSameClass();
  copy->Assign(*resource);
  return copy;
}

std::unique_ptr<TResource> CloneResourceFresh(const TResource* resource) {
  std::unique_ptr<TResource> copy = CloneResource(resource);
  // Null passes through from CloneResource, so the identity is cleared only on a real copy.
  if (copy) {
    copy->UID = 0;
    copy->CID = 0;
  }
  return copy;
}

// --- TResources -----------------------------------------------------------------------------

TResources::~TResources() {
  for (TResourcesRec& rec : FItems)
    if (rec.State != rrsInherited) {
      TResource* resource = rec.Resource;
      rec.Resource = nullptr;
      delete resource;
    }
}

const TResourcesRec& TResources::Slot(std::int32_t idf) const {
  // IDF 1 is FItems[0], so 0 and Count + 1 both raise.
  if (!HasIDF(idf)) plat::TList::Error("List index out of bounds (%d)", idf);
  return FItems[idf - 1];
}

TResourcesRec& TResources::Slot(std::int32_t idf) {
  return const_cast<TResourcesRec&>(static_cast<const TResources*>(this)->Slot(idf));
}

std::int32_t TResources::AddSlot(TResRecState state, TResource* resource) {
  CheckResRecState(state);
  FItems.push_back(TResourcesRec{state, resource});
  auto idf = static_cast<std::int32_t>(FItems.size());
  if (resource) {
    // An inherited slot only refers to the ancestor's resource, which keeps its own IDF.
    if (state == rrsInherited) return idf;
    // Set ahead of registration because PlaceID reports IDF.
    resource->IDF = idf;
    if (Declaration) {
      if (resource->Declaration != Declaration) resource->SetDeclaration(Declaration);
      try {
        Declaration->RegisterEntity(resource, 0);
      } catch (...) {
        FItems.back().Resource = nullptr;  // refused: the caller keeps the resource
        // The number stays used as a hole, and the map will not free the resource the caller still
        // holds.
        FItems.back().State = rrsHole;
        throw;
      }
    }
  }
  return idf;
}

void TResources::SetResource(std::int32_t idf, TResource* resource) {
  TResourcesRec& rec = Slot(idf);
  TResRecState state = rec.State;
  // Storing the held resource again must not free it; an inherited slot never frees what it refers
  // to.
  if (state != rrsInherited && rec.Resource != resource) {
    // While the old resource is freed the slot shows a hole, so nothing reaches it half-gone.
    TResource* old = rec.Resource;
    rec.Resource = nullptr;
    rec.State = rrsHole;
    delete old;
    rec.State = state;
  }
  rec.Resource = nullptr;
  // Unlike AddSlot, this writes the number even when the slot is inherited.
  if (resource) resource->IDF = idf;
  rec.Resource = resource;
  if (resource && Declaration) {
    // A registered entity must know its declaration, whatever the slot state: its destructor
    // clears its registry slot through it, and would leave a dangling entry otherwise.
    if (resource->Declaration != Declaration) resource->SetDeclaration(Declaration);
    Declaration->RegisterEntity(resource, 0);
  }
}

void TResources::SetState(std::int32_t idf, TResRecState state) {
  // This also switches ownership: the destructor frees the resource in any state but inherited.
  Slot(idf).State = CheckResRecState(state);
}

void TResources::MakeHole(std::int32_t idf, TResourcesRec& old) {
  TResourcesRec& rec = Slot(idf);
  // Copied first, because the caller's record becomes the only place in this exchange that still
  // holds the pointer.
  old = rec;
  rec.State = rrsHole;
  rec.Resource = nullptr;
}

// The numbering is that of socket slots, not of TResRecState: there 2 is redefined and 3 is the
// hole, so passing rrsRedefined would give "Hole" and rrsHole "<?>".
std::string SocketStateText(std::uint8_t state) {
  switch (state) {
    case 0: return "Base";
    case 1: return "Inherited";
    case 2: return "Hole";
    default: return "<?>";
  }
}

}  // namespace kr
