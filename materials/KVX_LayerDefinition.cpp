/*
 * Edits a paint layer's settings and keeps its links to data sets. The links are held as ids on
 * both sides and looked up when needed, so AttachData and DetachFromDataSet have to update layer
 * and set together. Lock and Hide each clear the other's flag, while Unlock and Show clear just
 * their own.
 */
#include "materials/KVX_LayerDefinition.h"

#include "foundation/WEMList.h"
#include "materials/KVX_LayerDataSet.h"
#include "materials/KVX_LayerGroup.h"
#include "materials/KVX_MapLayer.h"
#include "mesh/KVX_LayerData.h"

// Strength is copied as it stands, without the clamp of SetStrength, because its range comes
// along. Data set links and the stack id stay the target's own.
void KVX_LayerDefinition::CopyFrom(const KVX_LayerDefinition& other)
{
    Strength = other.Strength;
    MinStrength = other.MinStrength;
    MaxStrength = other.MaxStrength;
    BlendType = other.BlendType;
    Locked = other.Locked;
    Hidden = other.Hidden;
    if (&other != this) SetName("%s", other.GetName());
}

void KVX_LayerDefinition::AttachData(KVX_LayerDataSet* set, KVX_LayerData* data)
{
    if (!set || !data) return;
    const uint32_t setID = set->GetID();
    data->SetDataSetID(setID);
    AddDataSetID(static_cast<int32_t>(setID));
    set->SetLayerData(GetID(), data->GetID());
    data->SetLayerID(GetID());
}

// The set deletes the data along with its entry, unless that data is the set itself, so pointers
// to it are dead afterwards.
void KVX_LayerDefinition::DetachFromDataSet(uint32_t setID)
{
    if (!DataSetIDs.count(static_cast<int32_t>(setID))) return;
    auto* set = GetThingyAs<KVX_LayerDataSet>(setID);
    if (!set) return;
    set->RemoveLayerData(GetID());
    RemoveDataSetID(static_cast<int32_t>(setID));
}

void KVX_LayerDefinition::Lock()
{
    Locked = 1;
    Hidden = 0;
}

void KVX_LayerDefinition::Unlock()
{
    Locked = 0;
}

void KVX_LayerDefinition::Hide()
{
    Hidden = 1;
    Locked = 0;
}

void KVX_LayerDefinition::Show()
{
    Hidden = 0;
}

void KVX_LayerDefinition::GetBlendTypeName(int32_t, std::string& out) const
{
    out = "undef";
}

void KVX_LayerDefinition::GetBlendTypeShortName(int32_t, std::string& out) const
{
    out = "undef";
}

// With a range of 0 to 1, 1.5 becomes 1 and NaN becomes 0.
void KVX_LayerDefinition::SetStrength(float strength)
{
    // Written so that NaN fails the first test.
    if (!(strength >= MinStrength)) strength = MinStrength;
    else if (strength > MaxStrength) strength = MaxStrength;
    Strength = strength;
}

KVX_LayerGroup* KVX_LayerDefinition::GetLayerGroup() const
{
    return FindLayerGroupByID(StackID);
}

KVX_LayerDefinition* FindLayerDefinitionByID(uint32_t id)
{
    return GetThingyAs<KVX_LayerDefinition>(id);
}

// Keeps the list's order; null entries and other types fail the cast and are skipped.
void CollectLayerDefinitions(const WEMList<KVX_Thingy*>& list, std::deque<KVX_LayerDefinition*>& out)
{
    out.clear();
    for (KVX_Thingy* entry : list)
        if (auto* layer = dynamic_cast<KVX_LayerDefinition*>(entry)) out.push_back(layer);
}

void CollectMapLayers(const WEMList<KVX_Thingy*>& list, std::deque<KVX_MapLayer*>& out)
{
    out.clear();
    for (KVX_Thingy* entry : list)
        if (auto* layer = dynamic_cast<KVX_MapLayer*>(entry)) out.push_back(layer);
}
