// Resources (forms) of a type and the resource map.
//
// A type keeps its forms in numbered slots (IDF, 1-based) with the same inheritance states as
// attribute slots: a base or redefined slot owns its resource, an inherited slot refers to the
// ancestor's, a hole holds none. An old form address is the pair (IDT, IDF).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "metadata/model/declaration.h"

namespace kr {

enum TResRecState : std::uint8_t {
  rrsBase = 0,
  rrsInherited = 1,
  rrsRedefined = 2,
  rrsHole = 3
};
// Raises "AState" (case out of range) for a byte that is no resource slot state.
TResRecState CheckResRecState(std::uint8_t state);

class TResource : public TDeclEntity {
 public:
  std::int32_t IDF = 0;
  std::string Name;
  // Kept, copied and compared here; their meaning belongs to the form subsystem.
  std::uint8_t Setting1 = 0;
  std::uint8_t Setting2 = 0;
  std::int32_t Setting3 = 0;

  std::int32_t PlaceID() const override { return IDF; }
  // The base fields, Name and the three settings.
  void Assign(const TDeclEntity& source) override;
  // A new resource of the same class as this one (descendants override).
  virtual std::unique_ptr<TResource> NewOfSameClass() const { return std::make_unique<TResource>(); }
};

// A new object of the resource's class with Assign; nil for nil.
std::unique_ptr<TResource> CloneResource(const TResource* resource);
// The same with UID 0 and CID 0.
std::unique_ptr<TResource> CloneResourceFresh(const TResource* resource);

struct TResourcesRec {
  TResRecState State = rrsBase;
  TResource* Resource = nullptr;
};

class TResources : public TCustomMap {
 public:
  TResources() = default;
  ~TResources() override;
  TResources(const TResources&) = delete;
  TResources& operator=(const TResources&) = delete;

  // Appends a slot; the resource (when given) takes the new IDF and is registered. A slot that
  // is not inherited takes ownership. Returns the IDF.
  std::int32_t AddSlot(TResRecState state, TResource* resource);
  // Puts the resource into the slot; the old one is freed unless the slot is inherited.
  void SetResource(std::int32_t idf, TResource* resource);
  void SetState(std::int32_t idf, TResRecState state);
  // Gives the old record and leaves a hole; the resource is not freed (the caller owns it).
  void MakeHole(std::int32_t idf, TResourcesRec& old);

  // Slot access raises the list's index error outside 1..Count.
  void GetSlot(std::int32_t idf, TResourcesRec& rec) const { rec = Slot(idf); }
  TResource* ResourceByIDF(std::int32_t idf) const { return Slot(idf).Resource; }
  TResource* ResourceByIDFOrNil(std::int32_t idf) const {
    return idf == 0 ? nullptr : ResourceByIDF(idf);
  }
  TResRecState StateByIDF(std::int32_t idf) const { return Slot(idf).State; }
  std::int32_t Count() const { return static_cast<std::int32_t>(FItems.size()); }
  bool HasIDF(std::int32_t idf) const { return idf >= 1 && idf <= Count(); }

 private:
  const TResourcesRec& Slot(std::int32_t idf) const;
  TResourcesRec& Slot(std::int32_t idf);
  std::vector<TResourcesRec> FItems;
};

// "Base", "Inherited", "Hole" for the socket slot states 0, 1, 2, else "<?>".
std::string SocketStateText(std::uint8_t state);

}  // namespace kr
