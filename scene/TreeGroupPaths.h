#pragma once
// Folders named by group paths. A path names the folders from the tree's root downwards,
// each name followed by ':' ("Morph Targets:Faces:Smile:"); the root's own name, the first,
// is never compared. Empty names between two colons stay in place. Names match without
// regard to case, after the cleaning a folder's name gets (so a path resolves to the folder
// it made). Null root gives null; null path gives the root.
//
// With create, missing folders are made of the tree's kind and appended as last children,
// but never deeper below the root than a project file can nest them: the rest of a longer
// path lands in the deepest folder. Without create, a missing folder gives null.

class KVX_TopTreeGroup;

// Folders of the morph manager's union tree (KVX_MorphUnionGroup).
KVX_TopTreeGroup* ResolveUnionGroupPath(KVX_TopTreeGroup* root, const char* path, bool create);
// Folders of a mesh's morph tree (KVX_MorphTreeGroup).
KVX_TopTreeGroup* ResolveMorphTreeGroupPath(KVX_TopTreeGroup* root, const char* path, bool create);
// Folders of the selection manager's preset tree (KVX_SelectionUnionGroup).
KVX_TopTreeGroup* ResolveSelectionUnionGroupPath(KVX_TopTreeGroup* root, const char* path, bool create);
// Folders of a mesh's selection tree (KVX_SelectionTreeGroup).
KVX_TopTreeGroup* ResolveSelectionTreeGroupPath(KVX_TopTreeGroup* root, const char* path, bool create);

// Folders created below the root at most.
inline constexpr int MaxResolvedFolderDepth = 960;
