#pragma once
// TDM_Comuns: the shared data module, created first by the program entry. It holds the client
// identifier and the names and indexes of the shared image list (the pictures themselves belong
// to the desk, which loads them in this order).

#include <QString>
#include <QStringList>

class TDM_Comuns {
public:
    // Indexes of the shared image list.
    enum ImageIndex : int {
        imgRedCircle = 0,
        imgRedCircleT = 1,
        imgRedCircleP = 2,
        imgGreenCircle = 3,
        imgGreenCircleT = 4,
        imgGreenCircleP = 5,
        imgYellowCircle = 6,
        imgYellowCircleT = 7,
        imgBlueCircle = 8,
        imgPurpleCircle = 9,
        imgConfig = 10,
        imgFile = 11,
        imgRefresh = 12,
        imgTrashAdd = 13,
        imgTrashDelete = 14,
        imgChange = 15,
        imgImportFile = 16,
        imgTimeAdd = 17,
        imgTimeLose = 18,
        imgPractiques = 19,
    };

    TDM_Comuns();
    ~TDM_Comuns();
    TDM_Comuns(const TDM_Comuns&) = delete;
    TDM_Comuns& operator=(const TDM_Comuns&) = delete;

    // The module the program entry created; null before that and after it is gone.
    static TDM_Comuns* Instance();

    // The client identifier, sent as "id_license" to the visit and application services.
    QString id_license;

    // Reads id_license from the shared folder's client-identifier value (empty when missing).
    void LoadIdLicense();
    // The stored client identifier, and its replacement (the configuration frame's "Client Id." field).
    static QString ReadClientId();
    static void WriteClientId(const QString& id);

    // The image list's names in index order ("Red-Circle" first).
    static const QStringList& ImageNames();
    // The index of the named image (names compare exactly); -1 when the list has no such image.
    static int ImageIndexOf(const QString& name);
    // The name at an index; empty outside the list.
    static QString ImageNameAt(int index);
    // The number of images.
    static int ImageCount() { return int(ImageNames().size()); }
    // True when the entry is carried without a picture ("import-file" and the three after it).
    static bool ImageHasNoPicture(int index) { return index >= imgImportFile && index <= imgPractiques; }
    // The side of the image's picture in pixels: 64 for "Config" to "trash-delete", else 48.
    static int ImageSize(int index) { return index >= imgConfig && index <= imgTrashDelete ? 64 : 48; }
};
