#pragma once
// The pictures of the shared image list and of the bottom panel's icons, drawn once per name.
// The list's names and indexes belong to TDM_Comuns; this unit only paints them.

#include <QIcon>
#include <QPixmap>
#include <QString>

namespace ImagePictures {

// The picture for an image name, at its stated size (48 by 48, the icons 64 by 64). Names
// without a picture ("import-file", "time-add", "time-lose", "practiques") and unknown names
// give a null pixmap.
QPixmap Picture(const QString& name);

// The stated size of a name's picture; an empty size when it has none.
QSize PictureSize(const QString& name);

QIcon Icon(const QString& name);

// The picture of the shared image list's entry at an index (TDM_Comuns' order); null for an
// entry without a picture or an index outside the list.
QPixmap PictureAt(int index);

} // namespace ImagePictures
