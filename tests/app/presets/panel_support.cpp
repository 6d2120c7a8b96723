/*
 * Drives the preset panel's tests against real files, windows and dialogs. The fixture's
 * constructor points the presets root and the settings at a temporary folder, so that has to
 * happen before open() builds the window. The dialog handlers made here run later, from a
 * ModalScript's timer while the dialog's own event loop holds the test, which is why they are
 * queued before the action that brings the dialog up. Presets can be written before or after
 * open(), and the reading helpers go back to the disk, so a test can compare the files with what
 * the panel shows.
 */
#include "panel_support.h"

#include "app/presets/KvSavePresetDialog.h"
#include "app/presets/PresetReader.h"

#include <QDialogButtonBox>
#include <QFileDialog>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextEdit>
#include <QInputDialog>
#include <QLineEdit>

void ModalScript::input(const QString& text, bool accept)
{
    // Captured by value: the handler runs from the timer after this call has returned. A failed
    // ASSERT leaves only the handler, and the dialog stays up until poll() closes it at the
    // deadline.
    then([text, accept](QWidget* w) {
        QInputDialog* d = qobject_cast<QInputDialog*>(w);
        ASSERT_NE(d, nullptr) << "expected an input dialog, got " << w->metaObject()->className();
        d->setTextValue(text);
        if (accept)
            d->accept();
        else
            d->reject();
    });
}

PanelTest::PanelTest()
    : root(QDir(tmp.path()).filePath("Presets"))
{
    qputenv("ORVELLA_PRESETS_DIR", root.toLocal8Bit());
    // A settings folder of this test's own.
    QDir(tmp.path()).mkdir("config");
    qputenv("XDG_CONFIG_HOME", QDir(tmp.path()).filePath("config").toLocal8Bit());
    // setPath() has no effect on QSettings objects that already exist, so it must come before the
    // window's.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, QDir(tmp.path()).filePath("config"));
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, QDir(tmp.path()).filePath("config"));
    PresetStore::ensureBuiltInCollections(root);
    KvRunMode::setUserPresent(true);
}

PanelTest::~PanelTest()
{
    // The window goes while the environment and run mode it was made under still hold.
    rig.reset();
    KvRunMode::setUserPresent(false);
    qunsetenv("ORVELLA_PRESETS_DIR");
}

void PanelTest::open(int w, int h)
{
    rig.reset(new Rig(w, h));
    pump(20);
}

QString PanelTest::writePreset(const QString& collection, const QString& name, double value, int rating,
                               bool modifiable, const QString& description)
{
    QDir(root).mkpath(collection);
    // A window of its own when the test's is not there yet.
    std::unique_ptr<Rig> own;
    MyMainWindow* w = rig ? rig->win.get() : nullptr;
    if (!w) {
        own.reset(new Rig(16, 16, false));
        w = own->win.get();
    }
    // Declared after own, so the record is destroyed before a borrowed window it points to.
    PresetItem item;
    item.m_mainWindow_p = w;
    item.m_name = item.m_displayName = name;
    item.m_params = defaultParams();
    item.m_params.fp[1][0] = value;
    item.m_myRating = item.m_sharedRating = rating;
    item.m_description = description;
    PresetStore store(root);
    EXPECT_TRUE(store.writePreset(collection, &item)) << qPrintable(store.lastError());
    if (!modifiable) {
        // The writer puts out Mod="1", so a predefined preset is made by patching the finished
        // file.
        QByteArray bytes = readFile(item.m_filePath);
        bytes.replace("Mod=\"1\"", "Mod=\"0\"");
        QFile f(item.m_filePath);
        f.open(QIODevice::WriteOnly);
        f.write(bytes);
    }
    // The store derives the file name, so the path can't be guessed from the name: "a b" ends up
    // as a_b.vmp.
    return item.m_filePath;
}

void PanelTest::select(const QString& collection)
{
    QList<QListWidgetItem*> found = panel()->m_collectionList_p->findItems(collection, Qt::MatchExactly);
    ASSERT_FALSE(found.isEmpty()) << qPrintable(collection);
    panel()->m_collectionList_p->setCurrentItem(found.first());
}

QStringList PanelTest::rowNames()
{
    QStringList names;
    for (KVPresetItemWidget* r : panel()->presetWidgets())
        names << r->name();
    return names;
}

// An empty collection keeps the dialog's own choice, "-" clears it, "+Mine" asks for a new
// collection Mine, and other text names an existing one.
ModalScript::Handler saveDialog(const QString& name, const QString& collection, bool ok, const QString& author,
                                const QString& description)
{
    return [=](QWidget* w) {
        KvSavePresetDialog* d = qobject_cast<KvSavePresetDialog*>(w);
        ASSERT_NE(d, nullptr) << "expected the save dialog, got " << w->metaObject()->className();
        d->m_presetNameEdit_p->setText(name);
        d->m_authorEdit_p->setText(author);
        d->m_descriptionTextEdit_p->setPlainText(description);
        if (collection == "-") {
            d->m_targetCollection.clear();
        } else if (collection.startsWith('+')) {  // made in the dialog
            d->m_targetCollection = collection.mid(1);
            d->m_newCollection = true;
        } else if (!collection.isEmpty()) {
            d->m_targetCollection = collection;
        }
        d->m_buttonBox_p->button(ok ? QDialogButtonBox::Ok : QDialogButtonBox::Cancel)->click();
    };
}

ModalScript::Handler fileDialog(const QString& path)
{
    return [=](QWidget* w) {
        QFileDialog* d = qobject_cast<QFileDialog*>(w);
        ASSERT_NE(d, nullptr) << "expected a file dialog, got " << w->metaObject()->className();
        // selectFile leaves the name field alone while it has the focus, so
        // the path is typed there; an answer the dialog drops is given again.
        auto tries = std::make_shared<int>(0);
        // The connection below copies this lambda, so the counter is shared between the copies.
        // Four mismatches wait for the next tick; the fifth makes ++*tries 5 and accepts anyway.
        auto answer = [d, path, tries]() {
            // With another box on top, or the dialog already closing, the answer has to wait.
            if (QApplication::activeModalWidget() != d || !d->isVisible())
                return;
            if (path.isEmpty()) {
                d->reject();
                return;
            }
            d->selectFile(path);
            if (QLineEdit* name = d->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")))
                name->setText(path);
            if (QFileInfo(d->selectedFiles().value(0)) != QFileInfo(path) && ++*tries < 5)
                return;
            // QFileDialog::accept() is protected, so it is called by name.
            QMetaObject::invokeMethod(d, "accept");
        };
        // The dialog owns the timer, so the retries end with it.
        QTimer* again = new QTimer(d);
        again->setInterval(400);
        QObject::connect(again, &QTimer::timeout, d, answer);
        again->start();
        answer();
    };
}

// A file that can't be opened reads as empty bytes.
QByteArray readFile(const QString& path)
{
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    return f.readAll();
}

QList<PresetItem*> readCollection(const PresetStore& store, const QString& collection, MyMainWindow* w)
{
    QList<PresetItem*> items;
    // Files that give no record are skipped, so the list can be shorter than presetFiles().
    for (const QString& name : store.presetFiles(collection)) {
        int count = 0;
        if (PresetItem* item = store.loadPresetFile(collection, name, "VelmorOrvella", w, count))
            items << item;
    }
    return items;
}

FileFacts factsOf(const QString& path, MyMainWindow* w)
{
    FileFacts facts;
    PresetReader reader("VelmorOrvella", nullptr, w);
    // Without a preset the ratings stay at -1, which tells this case from a rating read from the
    // file.
    if (reader.readFile(path) == 0)
        return facts;
    std::unique_ptr<PresetItem> item(reader.currentPreset());
    facts.myRating = item->m_myRating;
    facts.sharedRating = item->m_sharedRating;
    facts.category = item->m_category;
    facts.name = item->m_name;
    facts.value = item->m_params.fp[1][0];
    return facts;
}
