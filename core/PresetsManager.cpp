/*
 * Keeps the numbered list of presets as a tree, and loads and saves the programs behind it. The
 * tree starts with the built-in default, the scanner thread appends what it finds on disk, and
 * savePreset adds to the User folder. A preset's number is its place in a depth-first walk in
 * which folders don't count. The mutex guards the tree and savedBeforeUserListed; nested calls
 * take it again on the same thread, so it has to stay re-entrant.
 */
#include "core/PresetsManager.h"

#include "core/DefaultProgram.h"
#include "core/LogFile.h"
#include "core/ParameterIds.h"
#include "core/StoredXml.h"
#include "platform/PlatformFolders.h"
#include <algorithm>

namespace
{
// Built on first use, and only once even if the scan thread and another thread arrive together;
// the accessors below work the same way.
const juce::Identifier& rootType()
{
    static const juce::Identifier id ("presetTreeRoot");
    return id;
}

const juce::Identifier& folderType()
{
    static const juce::Identifier id ("type_folder");
    return id;
}

const juce::Identifier& presetType()
{
    static const juce::Identifier id ("type_preset");
    return id;
}

const juce::Identifier& folderNameProperty()
{
    static const juce::Identifier id ("folderName");
    return id;
}

const juce::Identifier& presetNameProperty()
{
    static const juce::Identifier id ("presetName");
    return id;
}

const juce::Identifier& presetPathProperty()
{
    static const juce::Identifier id ("presetAbsolutePath");
    return id;
}

const juce::Identifier& presetXmlProperty()
{
    static const juce::Identifier id ("presetXml");
    return id;
}

void log (const juce::String& message)
{
    LogFile::getInstance()->logMessage (message);
}

juce::ValueTree createPresetNode (const juce::String& name, const juce::String& programText)
{
    juce::ValueTree node (presetType());
    node.setProperty (presetNameProperty(), name, nullptr);
    node.setProperty (presetXmlProperty(), programText, nullptr);
    return node;
}

/** Walks `tree` depth-first; `counter` is the number of the next preset. */
juce::ValueTree findInTree (const juce::ValueTree& tree, int index, int& counter)
{
    // Folders take no number. With default, then a folder holding A and B, index 2 goes: default
    // raises counter to 1, A raises it to 2, B matches. The recursion shares counter, so the count
    // carries on after a folder.
    for (const auto& child : tree)
    {
        if (child.hasType (folderType()))
        {
            if (auto found = findInTree (child, index, counter); found.isValid())
                return found;
        }
        else if (counter++ == index)
        {
            return child;
        }
    }
    return {};
}

/** Accepts only a document whose root is a program. */
std::unique_ptr<juce::XmlElement> readProgram (juce::XmlDocument& document, juce::String& error)
{
    auto xml = document.getDocumentElement();
    if (xml == nullptr)
    {
        error = "not readable XML: " + document.getLastParseError();
        return nullptr;
    }
    if (! xml->hasTagName (StateIds::program().toString()))
    {
        error = "not a program: the root element is <" + xml->getTagName() + ">";
        return nullptr;
    }
    return xml;
}
// Whether `folder` holds a preset read from `file`.
bool lists (const juce::ValueTree& folder, const juce::File& file)
{
    // Compares as File, not as text, so the platform's rule on upper and lower case in file names
    // applies. Looks at direct children only.
    return std::any_of (folder.begin(), folder.end(), [&file] (const juce::ValueTree& child)
                        { return juce::File (child[presetPathProperty()].toString()) == file; });
}
} // namespace

//==============================================================================
PresetsManager::PresetsManager()
    : presetTree (createTree()),
      scanner (getPresetsFolder(), presetTree, *this)
{
    // By now the scan is running, because constructing scanner started its thread. The tree must
    // therefore be complete, default preset included, before scanner is built.
    getPresetsFolder().getChildFile (StateIds::userFolderName()).createDirectory();
}

PresetsManager::~PresetsManager()
{
    listeners.clear();
    // Stopped here, while the tree and the mutex still exist, because the scan uses both. The
    // scanner's own destructor calls stop() again, which then returns at once.
    scanner.stop();
}

juce::ValueTree PresetsManager::createTree()
{
    juce::ValueTree root (rootType());

    // The embedded text as it is: the program's own text, with no parse.
    const auto& defaultText = DefaultProgram::getText();
    // The first child, so the default is preset 0; it stays so because later additions are
    // appended.
    root.appendChild (createPresetNode ("default", defaultText), nullptr);
    return root;
}

juce::File PresetsManager::getPresetsFolder()
{
    auto folder = platform::getUserDocumentsDirectory().getChildFile ("Quorvane").getChildFile ("Presets");
    folder.createDirectory(); // a failure shows as an empty scan and a failed save
    return folder;
}

// Invalid until the scan has attached the folder, which tells savePreset to queue its file
// instead. Only the root's own children are searched, not deeper folders.
juce::ValueTree PresetsManager::getUserFolderTree() const
{
    const juce::ScopedLock lock (mutex);
    return presetTree.getChildWithProperty (folderNameProperty(), StateIds::userFolderName());
}

juce::ValueTree PresetsManager::findPreset (int index) const
{
    if (index < 0)
        return {};

    const juce::ScopedLock lock (mutex);
    int counter = 0;
    return findInTree (presetTree, index, counter);
}

juce::String PresetsManager::getPresetName (int index) const
{
    // Reading a property of an invalid tree yields an empty value, so an unknown index gives an
    // empty name.
    return findPreset (index)[presetNameProperty()].toString();
}

// Text stored in the node wins over a path. A file is read after findPreset has released the
// mutex, so a slow disk doesn't hold up the scan. Failure returns null and is logged, for example
// "Could not load preset 99: there is no preset 99".
std::unique_ptr<juce::XmlElement> PresetsManager::getPresetXml (int index, juce::String* error) const
{
    const auto node = findPreset (index);
    juce::String reason;
    std::unique_ptr<juce::XmlElement> program;

    if (! node.isValid())
    {
        reason = "there is no preset " + juce::String (index);
    }
    else if (node.hasProperty (presetXmlProperty()))
    {
        juce::XmlDocument document (node[presetXmlProperty()].toString());
        program = readProgram (document, reason);
    }
    else if (node.hasProperty (presetPathProperty()))
    {
        program = readProgramFile (juce::File (node[presetPathProperty()].toString()), reason);
    }
    else
    {
        reason = "the preset has no program";
    }

    if (program == nullptr)
    {
        reason = "Could not load preset " + juce::String (index)
                 + (node.isValid() ? " \"" + node[presetNameProperty()].toString() + "\"" : juce::String())
                 + ": " + reason;
        log (reason);
        if (error != nullptr)
            *error = reason;
    }
    return program;
}

std::unique_ptr<juce::XmlElement> PresetsManager::readProgramFile (const juce::File& file, juce::String& error)
{
    if (! file.existsAsFile())
    {
        error = "no such file: " + file.getFullPathName();
        return nullptr;
    }

    juce::MemoryBlock bytes;
    if (! file.loadFileAsData (bytes) || ! StoredXml::isSafeToParse (bytes))
    {
        error = file.getFullPathName() + " is not a readable program";
        return nullptr;
    }

    juce::XmlDocument document (file);
    auto program = readProgram (document, error);
    if (program == nullptr)
        error = file.getFullPathName() + " is " + error;
    return program;
}

//==============================================================================
juce::String PresetsManager::makeLegalPresetName (const juce::String& name)
{
    // An empty result means the name is refused, as "../Pad" is. " Deep:Bass " is trimmed and
    // loses its colon in createLegalFileName, giving "DeepBass".
    const auto trimmed = name.trim();

    // The name must stay a name inside "User": no way up, nowhere else.
    if (trimmed.containsAnyOf ("/\\") || trimmed.contains (".."))
        return {};

    juce::String printable;
    for (auto c : trimmed)
        if (c >= 0x20 && c != 0x7f)
            printable << c;

    const auto legal = juce::File::createLegalFileName (printable).trim();
    if (legal.isEmpty() || legal.containsOnly ("."))
        return {};
    return legal;
}

// Replaces the target only once a temporary file is completely written, so a failed write leaves
// an earlier preset of the same name as it was. A failure returns before the tree changes or a
// listener is called, with name and file cleared.
PresetsManager::SaveResult PresetsManager::savePreset (const juce::String& name, const juce::XmlElement& program)
{
    SaveResult saved;
    const auto fail = [&saved] (const juce::String& message)
    {
        log (message);
        saved.result = juce::Result::fail (message);
        saved.presetName = {};
        saved.file = juce::File();
        return saved;
    };

    saved.presetName = makeLegalPresetName (name);
    if (saved.presetName.isEmpty())
        return fail ("Could not save the preset \"" + name + "\": a preset name can't be empty, contain a path separator or \"..\"");

    const auto userFolder = getPresetsFolder().getChildFile (StateIds::userFolderName());
    saved.file = userFolder.getChildFile (saved.presetName + ".xml");
    if (saved.file.getParentDirectory() != userFolder)
        return fail ("Could not save the preset \"" + name + "\": it would not land in " + userFolder.getFullPathName());

    if (userFolder.createDirectory().failed())
        return fail ("Could not save the preset: cannot create " + userFolder.getFullPathName());

    // Hidden and not ".xml", so a scan never lists a half-written preset.
    const juce::TemporaryFile temporary (saved.file, userFolder.getNonexistentChildFile ("." + saved.presetName, ".tmp", false));
    {
        // The block ends before the replacement so that the stream is closed; Windows would refuse
        // to move a file that is still open for writing.
        juce::FileOutputStream out (temporary.getFile());
        if (! out.openedOk())
            return fail ("Could not save the preset: cannot write " + temporary.getFile().getFullPathName()
                         + ": " + out.getStatus().getErrorMessage());

        program.writeTo (out);
        // Data may still be buffered, so a full disk may show only after the flush.
        out.flush();
        if (out.getStatus().failed())
            return fail ("Could not save the preset: writing " + temporary.getFile().getFullPathName()
                         + " failed: " + out.getStatus().getErrorMessage());
    }
    if (! temporary.overwriteTargetFileWithTemporary())
        return fail ("Could not save the preset: cannot replace " + saved.file.getFullPathName());

    {
        // folderAttached takes the same mutex, so the folder can't be attached between the check
        // and the queueing and miss the file.
        const juce::ScopedLock lock (mutex);

        // Until the scan attaches "User" its listing may or may not hold
        // the file: the scan adds it then, once.
        if (auto user = getUserFolderTree(); user.isValid())
        {
            // Overwriting a listed preset adds no second node. A new one goes at the end of this
            // folder and raises the numbers of presets that come after the folder.
            if (! lists (user, saved.file))
                addPresetFile (user, *this, saved.file);
        }
        else
        {
            savedBeforeUserListed.addIfNotAlreadyThere (saved.file);
        }
    }

    // Called outside the mutex, so listeners don't hold up the scan, and also when an existing
    // file was overwritten and the list is unchanged.
    listeners.call ([this] (Listener& l) { l.presetListChanged (*this); });
    return saved;
}

// Runs on the scan thread with the mutex already held. The parent test leaves out nested folders:
// their parent is still detached at this point, so one with the same name doesn't take the queue.
void PresetsManager::folderAttached (juce::ValueTree folder)
{
    const juce::ScopedLock lock (mutex);
    if (folder.getParent() != presetTree || folder[folderNameProperty()].toString() != StateIds::userFolderName())
        return;
    for (const auto& file : savedBeforeUserListed)
        if (! lists (folder, file))
            addPresetFile (folder, *this, file);
    savedBeforeUserListed.clear();
}

//==============================================================================
void PresetsManager::countPresets (const juce::ValueTree& tree, int& counter)
{
    // Adds to counter without resetting it, so the caller sets the start. Takes no lock: while the
    // scan can still append, the caller has to hold the mutex.
    for (const auto& child : tree)
    {
        if (child.hasType (folderType()))
            countPresets (child, counter);
        else
            ++counter;
    }
}

// Counts in the same order as findInTree, so with counter starting at 0, id minus firstId is the
// preset's index: firstId 1 gives the third preset id 3, index 2. firstId must be above 0, as a
// PopupMenu reports 0 for no choice.
void PresetsManager::addPresetsToMenu (const juce::ValueTree& tree, juce::PopupMenu& menu, int firstId, int& counter)
{
    for (const auto& child : tree)
    {
        if (child.hasType (folderType()))
        {
            juce::PopupMenu subMenu;
            addPresetsToMenu (child, subMenu, firstId, counter);
            if (subMenu.getNumItems() > 0)
                menu.addSubMenu (child[folderNameProperty()].toString(), subMenu);
        }
        else
        {
            menu.addItem (firstId + counter, child[presetNameProperty()].toString(), true, false);
            ++counter;
        }
    }
}

// Stores only name and path without reading the file, so a damaged one is listed and fails later
// in getPresetXml.
void PresetsManager::addPresetFile (juce::ValueTree parent, PresetsManager& manager, const juce::File& file)
{
    if (file == juce::File() || file.isDirectory())
        return;

    juce::ValueTree node (presetType());
    node.setProperty (presetNameProperty(), getPresetNameForPath (file.getFullPathName()), nullptr);
    node.setProperty (presetPathProperty(), file.getFullPathName(), nullptr);

    const juce::ScopedLock lock (manager.mutex);
    parent.appendChild (node, nullptr);
}

void PresetsManager::addPresetXml (juce::ValueTree parent, PresetsManager& manager,
                                   const juce::String& name, const juce::XmlElement& program)
{
    // Turned into text before the lock is taken, which keeps the mutex free meanwhile.
    const auto node = createPresetNode (name, program.toString());
    const juce::ScopedLock lock (manager.mutex);
    parent.appendChild (node, nullptr);
}

juce::ValueTree PresetsManager::createFolderNode (const juce::String& folderName)
{
    juce::ValueTree node (folderType());
    node.setProperty (folderNameProperty(), folderName, nullptr);
    return node;
}

juce::String PresetsManager::getPresetNameForPath (const juce::String& path)
{
    const auto fileName = juce::File (path).getFileName();
    // The last dot counts: "Pad v1.2.xml" gives "Pad v1.2", so the name savePreset used comes back
    // unchanged.
    const auto dot = fileName.lastIndexOfChar ('.');
    return dot >= 0 ? fileName.substring (0, dot) : fileName;
}

void PresetsManager::addListener (Listener* listener)
{
    listeners.add (listener);
}

void PresetsManager::removeListener (Listener* listener)
{
    listeners.remove (listener);
}

//==============================================================================
std::unique_ptr<juce::XmlElement> createDefaultProgramXml()
{
    // A copy, so the caller can change it without touching the shared default; null when there is
    // none.
    if (const auto* program = DefaultProgram::get())
        return std::make_unique<juce::XmlElement> (*program);
    return {};
}
