#include "tests/support/GuiTestSupport.h"
#include "core/MessageThreadClock.h"
#include <atomic>

#include <cstddef>
#include <cxxabi.h>
#include <iostream>
#include <string>

#if JUCE_LINUX
 #include <juce_events/native/juce_linux_EventLoopInternal.h>
 #include <sys/socket.h>
 #include <sys/un.h>
#endif

#ifndef QUORVANE_GUI_ARTEFACTS
 #define QUORVANE_GUI_ARTEFACTS ""
#endif

namespace
{
// juce::AlertWindow keeps its message private and has no getter; an explicit
// instantiation may name a private member, so the driver reads it this way.
struct AlertMessageTag
{
    using type = juce::String juce::AlertWindow::*;
    friend type alertMessageMember (AlertMessageTag);
};

template <typename Tag, typename Tag::type member>
struct PrivateMember
{
    friend typename Tag::type alertMessageMember (Tag) { return member; }
};

template struct PrivateMember<AlertMessageTag, &juce::AlertWindow::text>;

juce::String className (const juce::Component& component)
{
    int status = 0;
    const char* mangled = typeid (component).name();
    std::unique_ptr<char, void (*) (void*)> demangled (abi::__cxa_demangle (mangled, nullptr, nullptr, &status),
                                                      std::free);
    return status == 0 && demangled != nullptr ? juce::String (demangled.get()) : juce::String (mangled);
}

juce::String textOf (const juce::Component& component)
{
    if (auto* button = dynamic_cast<const juce::Button*> (&component))
        return button->getButtonText();
    if (auto* label = dynamic_cast<const juce::Label*> (&component))
        return label->getText();
    if (auto* box = dynamic_cast<const juce::ComboBox*> (&component))
        return box->getText();
    if (auto* editor = dynamic_cast<const juce::TextEditor*> (&component))
        return editor->getText();
    if (auto* slider = dynamic_cast<const juce::Slider*> (&component))
        return const_cast<juce::Slider*> (slider)->getTextFromValue (slider->getValue());
    return {};
}

juce::String tooltipOf (const juce::Component& component)
{
    if (auto* client = dynamic_cast<const juce::TooltipClient*> (&component))
        return const_cast<juce::TooltipClient*> (client)->getTooltip();
    return {};
}

void dump (const juce::Component& component, int depth, juce::String& out)
{
    const auto b = component.getBounds();
    out << juce::String::repeatedString ("  ", depth) << "[" << component.getComponentID() << "] "
        << className (component) << " (" << b.getX() << ", " << b.getY() << ", " << b.getWidth() << ", "
        << b.getHeight() << ")" << (component.isVisible() ? "" : " hidden")
        << (component.isEnabled() ? "" : " disabled");
    if (const auto text = textOf (component); text.isNotEmpty())
        out << " text=\"" << text << "\"";
    if (const auto tip = tooltipOf (component); tip.isNotEmpty())
        out << " tooltip=\"" << tip << "\"";
    out << "\n";

    for (auto* child : component.getChildren())
        dump (*child, depth + 1, out);
}

// The deepest child under the position that takes clicks; the root itself
// need not be visible (a component drawn without a window seldom is).
juce::Component* componentUnder (juce::Component& root, juce::Point<int> position)
{
    for (int i = root.getNumChildComponents(); --i >= 0;)
    {
        auto* child = root.getChildComponent (i);
        if (auto* found = child->getComponentAt (child->getLocalPoint (&root, position)))
            return found;
    }
    return &root;
}

#if JUCE_LINUX
// The framework's connection to the X server: the registered descriptor
// whose peer is the server's socket.
int xServerDescriptor()
{
    for (const auto fd : juce::LinuxEventLoopInternal::getRegisteredFds())
    {
        sockaddr_un address {};
        auto length = (socklen_t) sizeof (address);
        if (::getpeername (fd, reinterpret_cast<sockaddr*> (&address), &length) != 0 || address.sun_family != AF_UNIX
            || length <= offsetof (sockaddr_un, sun_path))
            continue;
        const std::string path (address.sun_path, length - offsetof (sockaddr_un, sun_path));
        if (path.find (".X11-unix/X") != std::string::npos)
            return fd;
    }
    return -1;
}
#endif

// Moves the real pointer and has the framework handle X's reports of the
// move now, before the caller's event: handled later, with the buttons of a
// later event, a report drags back to an old position. On a loaded machine
// they can lag several events behind, the move itself too, which the client
// library buffers until the framework next reads the connection.
void movePointer (juce::Point<int> global)
{
    if (juce::Desktop::getMousePosition() == global)
        return; // X reports no move to where the pointer is

    juce::Desktop::setMousePosition (global);
    // A round trip: the server has made the move. Its report of it may be in
    // the client library's queue by now, which the event loop only reads
    // when the socket has more to read; or, when the server's input queue
    // lags, still to come. Handled once the framework's pointer is there
    // (the report of a move onto another window is a leave at that point
    // too); a move between other windows reports nothing, hence the limit.
    juce::Desktop::getMousePosition();
#if JUCE_LINUX
    const auto fd = xServerDescriptor();
    const auto reported = [global] {
        return juce::Desktop::getInstance().getMainMouseSource().getScreenPosition().roundToInt() == global;
    };
    for (const auto end = juce::Time::getMillisecondCounter() + 2000; fd >= 0;)
    {
        juce::LinuxEventLoopInternal::invokeEventLoopCallbackForFd (fd);
        if (reported() || juce::Time::getMillisecondCounter() >= end)
            break;
        juce::Thread::sleep (1);
    }
#endif
}

juce::String currentTestFileStem()
{
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    juce::String stem = info != nullptr ? juce::String (info->test_suite_name()) + "." + info->name()
                                        : juce::String ("NoTest");
    return stem.replaceCharacters ("/ :", "___");
}
} // namespace

namespace GuiTest
{
juce::Image render (juce::Component& component)
{
    auto image = component.createComponentSnapshot (component.getLocalBounds(), true, 1.0f);
    return image.convertedToFormat (juce::Image::ARGB);
}

juce::File artefactFolder()
{
    auto path = juce::SystemStats::getEnvironmentVariable ("QUORVANE_GUI_ARTEFACTS", QUORVANE_GUI_ARTEFACTS);
    if (path.isEmpty())
        path = juce::File::getCurrentWorkingDirectory().getChildFile ("gui-artefacts").getFullPathName();
    const juce::File folder (path);
    folder.createDirectory();
    return folder;
}

juce::File savePng (const juce::Image& image, const juce::String& name)
{
    auto stem = currentTestFileStem();
    if (name.isNotEmpty())
        stem << "-" << name.replaceCharacters ("/ :", "___");
    const auto file = artefactFolder().getChildFile (stem + ".png");

    juce::TemporaryFile temporary (file);
    {
        juce::FileOutputStream stream (temporary.getFile());
        juce::PNGImageFormat png;
        if (! image.isValid() || ! stream.openedOk() || ! png.writeImageToStream (image, stream))
            return {};
    }
    if (! temporary.overwriteTargetFileWithTemporary())
        return {};

    std::cout << "[ artefact ] " << file.getFullPathName() << std::endl;
    return file;
}

int channelDistance (juce::Colour a, juce::Colour b) noexcept
{
    return juce::jmax (std::abs ((int) a.getAlpha() - (int) b.getAlpha()),
                       std::abs ((int) a.getRed() - (int) b.getRed()),
                       std::abs ((int) a.getGreen() - (int) b.getGreen()),
                       std::abs ((int) a.getBlue() - (int) b.getBlue()));
}

::testing::AssertionResult pixelNear (const juce::Image& image, int x, int y, juce::Colour expected, int tolerance)
{
    if (! image.getBounds().contains (x, y))
        return ::testing::AssertionFailure() << "(" << x << ", " << y << ") is outside the "
                                             << image.getWidth() << " x " << image.getHeight() << " image";

    const auto actual = image.getPixelAt (x, y);
    if (channelDistance (actual, expected) <= tolerance)
        return ::testing::AssertionSuccess();

    return ::testing::AssertionFailure() << "pixel (" << x << ", " << y << ") is 0x"
                                         << actual.toDisplayString (true).toLowerCase().toStdString() << ", expected 0x"
                                         << expected.toDisplayString (true).toLowerCase().toStdString() << " within "
                                         << tolerance;
}

float shareNear (const juce::Image& image, juce::Rectangle<int> area, juce::Colour colour, int tolerance)
{
    area = area.getIntersection (image.getBounds());
    if (area.isEmpty())
        return 0.0f;

    const juce::Image::BitmapData data (image, juce::Image::BitmapData::readOnly);
    int near = 0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (channelDistance (data.getPixelColour (x, y), colour) <= tolerance)
                ++near;

    return (float) near / (float) (area.getWidth() * area.getHeight());
}

Difference difference (const juce::Image& a, const juce::Image& b, juce::Rectangle<int> area, int tolerance)
{
    jassert (a.getBounds() == b.getBounds());
    Difference result;
    const auto common = a.getBounds().getIntersection (b.getBounds());
    const juce::Image::BitmapData da (a, juce::Image::BitmapData::readOnly);
    const juce::Image::BitmapData db (b, juce::Image::BitmapData::readOnly);

    for (int y = 0; y < common.getHeight(); ++y)
    {
        for (int x = 0; x < common.getWidth(); ++x)
        {
            if (channelDistance (da.getPixelColour (x, y), db.getPixelColour (x, y)) <= tolerance)
                continue;

            ++(area.contains (x, y) ? result.inside : result.outside);
            const juce::Rectangle<int> pixel (x, y, 1, 1);
            result.bounds = result.bounds.isEmpty() ? pixel : result.bounds.getUnion (pixel);
        }
    }
    return result;
}

juce::String dumpTree (const juce::Component& root)
{
    juce::String out;
    dump (root, 0, out);
    return out;
}

juce::Component* findById (juce::Component& root, const juce::String& componentId)
{
    if (root.getComponentID() == componentId)
        return &root;
    for (auto* child : root.getChildren())
        if (auto* found = findById (*child, componentId))
            return found;
    return nullptr;
}

bool pumpUntil (std::function<bool()> condition, int timeoutMs)
{
    auto* messageManager = juce::MessageManager::getInstance();
    jassert (messageManager->isThisTheMessageThread());

    const auto deadline = juce::Time::getMillisecondCounterHiRes() + timeoutMs;
    while (! condition())
    {
        if (juce::Time::getMillisecondCounterHiRes() >= deadline)
            return condition();
        messageManager->runDispatchLoopUntil (5);
    }
    return true;
}

void pumpFor (int ms)
{
    const auto deadline = juce::Time::getMillisecondCounterHiRes() + ms;
    pumpUntil ([deadline] { return juce::Time::getMillisecondCounterHiRes() >= deadline; }, ms + 1000);
}

bool pumpWindowSystem (int timeoutMs)
{
    juce::Desktop::getMousePosition(); // a round trip
#if JUCE_LINUX
    if (const auto fd = xServerDescriptor(); fd >= 0)
        juce::LinuxEventLoopInternal::invokeEventLoopCallbackForFd (fd);
#endif
    return pumpQueuedMessages (timeoutMs);
}

bool pumpPollPeriod (int timeoutMs)
{
    constexpr int pollMs = 50;
    return pumpClockPasses (pollMs / MessageThreadClock::tickMilliseconds, timeoutMs) && pumpTimerInterval (pollMs, timeoutMs);
}

//==============================================================================
OnDesktop::OnDesktop (juce::Component& c, juce::Point<int> screenPosition)
    : component (&c)
{
    c.setTopLeftPosition (screenPosition);

    // The pointer stays where an earlier test left it. Over the new window,
    // the server's own enter event would hover a key or button before the
    // test moves, depending on whether it arrives within the wait below: so
    // it is parked outside the window (and its frame) first.
    const auto area = c.getBounds().expanded (50);
    const auto screen = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay();
    const auto corner = screen != nullptr ? screen->totalArea.getBottomRight() - juce::Point<int> (1, 1) : juce::Point<int>();
    juce::Desktop::setMousePosition (area.contains (corner) ? juce::Point<int>() : corner);

    c.addToDesktop (juce::ComponentPeer::windowHasTitleBar | juce::ComponentPeer::windowAppearsOnTaskbar);
    c.setVisible (true);
    c.toFront (true);
    pumpUntil ([this] { return isShowing(); }, 5000);
    // The window manager's own work on a new window (frame, focus, raise)
    // goes on after the framework knows the frame, and no event marks its
    // end; a hover taken before it ends can be undone. So the loop runs a
    // while here, and no test asserts on what happens within it.
    pumpFor (50);
}

OnDesktop::~OnDesktop()
{
    if (component != nullptr)
        component->removeFromDesktop();
}

bool OnDesktop::isShowing() const
{
    return component != nullptr && component->getPeer() != nullptr && component->isShowing();
}

//==============================================================================
namespace
{
enum Kind
{
    kindMove,
    kindEnter,
    kindExit,
    kindDown,
    kindDrag,
    kindUp
};
}

Mouse::Mouse (juce::Component& c)
    : target (&c),
      clockMs (juce::Time::currentTimeMillis())
{
}

juce::ComponentPeer* Mouse::peer() const
{
    return target != nullptr ? target->getPeer() : nullptr;
}

void Mouse::send (juce::Point<int> position, juce::ModifierKeys mods)
{
    clockMs += 10;
    auto* p = peer();
    if (p == nullptr || target == nullptr)
        return;

    const auto global = target->localPointToGlobal (position);
    // The framework's hover tests read the live pointer. X's own report of
    // the move is handled first, with these buttons; this event then repeats
    // its position (no second callback) or, when X sent none, is the move.
    juce::ModifierKeys::currentModifiers = mods;
    movePointer (global);
    p->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, p->globalToLocal (global.toFloat()), mods,
                         juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation, clockMs);
}

void Mouse::sendDirect (juce::Point<int> position, juce::ModifierKeys mods, int kind)
{
    if (target == nullptr)
        return;

    juce::Component* under = nullptr;
    if (kind == kindDrag || kind == kindUp)
        under = directPressed.getComponent();
    else if (kind == kindExit)
        under = directUnderMouse.getComponent();
    else
        under = componentUnder (*target, position);
    if (under == nullptr)
        under = target.getComponent();

    // Enter and exit follow the component under the position, as the mouse
    // source would send them.
    if (kind == kindMove || kind == kindDown || kind == kindEnter)
    {
        if (directUnderMouse != under)
        {
            if (directUnderMouse != nullptr)
                sendDirect (position, mods, kindExit);
            directUnderMouse = under;
            kind = kind == kindMove ? kindEnter : kind;
            if (kind == kindDown)
                sendDirect (position, {}, kindEnter);
        }
    }

    auto source = juce::Desktop::getInstance().getMainMouseSource();
    const auto local = under->getLocalPoint (target.getComponent(), position).toFloat();
    const auto downLocal = under->getLocalPoint (target.getComponent(), downPosition).toFloat();
    const juce::MouseEvent event (source, local, mods, juce::MouseInputSource::defaultPressure,
                                  juce::MouseInputSource::defaultOrientation, 0.0f, 0.0f, 0.0f, under, under,
                                  juce::Time (clockMs), downLocal, downTime, juce::jmax (1, clicks),
                                  kind == kindDrag || (kind == kindUp && lastPosition != downPosition));
    juce::Component::SafePointer<juce::Component> safe (under);
    switch (kind)
    {
        case kindMove:  under->mouseMove (event); break;
        case kindEnter: under->mouseEnter (event); break;
        case kindExit:  under->mouseExit (event); directUnderMouse = nullptr; break;
        case kindDown:  directPressed = under; under->mouseDown (event); break;
        case kindDrag:  under->mouseDrag (event); break;
        case kindUp:
            under->mouseUp (event);
            if (safe != nullptr && clicks == 2)
                safe->mouseDoubleClick (event);
            directPressed = nullptr;
            break;
        default: break;
    }
}

Mouse& Mouse::move (juce::Point<int> position, juce::ModifierKeys keys)
{
    held = keys.withoutMouseButtons();
    if (peer() != nullptr)
        send (position, held);
    else
        sendDirect (position, held, kindMove);
    lastPosition = position;
    return *this;
}

Mouse& Mouse::enter (juce::Point<int> position)
{
    if (peer() != nullptr)
        send (position, held);
    else
        sendDirect (position, held, kindEnter);
    lastPosition = position;
    return *this;
}

Mouse& Mouse::exit()
{
    if (target == nullptr)
        return *this;
    // Outside the component, on the same window or beyond it.
    const juce::Point<int> outside (target->getWidth() + 20, target->getHeight() + 20);
    if (peer() != nullptr)
        send (outside, held.withoutMouseButtons());
    else
        sendDirect (outside, held.withoutMouseButtons(), kindExit);
    lastPosition = outside;
    return *this;
}

Mouse& Mouse::down (juce::Point<int> position, juce::ModifierKeys buttonsAndKeys)
{
    const bool soonAfterLastDown = clicks > 0 && position.getDistanceFrom (downPosition) < 4
                                   && clockMs - downTime.toMilliseconds() < 300;
    clicks = soonAfterLastDown ? clicks + 1 : 1;

    if (peer() != nullptr)
        send (position, held.withoutMouseButtons()); // arrive there first, as a pointer does

    held = buttonsAndKeys;
    downPosition = position;
    downTime = juce::Time (clockMs);
    if (peer() != nullptr)
        send (position, held);
    else
        sendDirect (position, held, kindDown);
    lastPosition = position;
    return *this;
}

Mouse& Mouse::drag (juce::Point<int> position)
{
    lastPosition = position;
    if (peer() != nullptr)
        send (position, held);
    else
        sendDirect (position, held, kindDrag);
    return *this;
}

Mouse& Mouse::up (juce::Point<int> position)
{
    lastPosition = position;
    const auto released = held.withoutMouseButtons();
    if (peer() != nullptr)
        send (position, released);
    else
        sendDirect (position, held, kindUp);
    held = {}; // keys are let go with the button
    return *this;
}

Mouse& Mouse::click (juce::Point<int> position, juce::ModifierKeys buttonsAndKeys)
{
    clockMs += 1000; // a separate click, never the second half of a double click
    return down (position, buttonsAndKeys).up (position);
}

Mouse& Mouse::doubleClick (juce::Point<int> position, juce::ModifierKeys buttonsAndKeys)
{
    clockMs += 1000;
    down (position, buttonsAndKeys).up (position);
    return down (position, buttonsAndKeys).up (position);
}

Mouse& Mouse::click (juce::Component& child, juce::ModifierKeys buttonsAndKeys)
{
    if (target == nullptr)
        return *this;
    const auto centre = target->getLocalPoint (&child, child.getLocalBounds().getCentre());
    return click (centre, buttonsAndKeys);
}

Mouse& Mouse::wheel (juce::Point<int> position, float deltaY, float deltaX)
{
    juce::MouseWheelDetails details;
    details.deltaX = deltaX;
    details.deltaY = deltaY;
    details.isReversed = false;
    details.isSmooth = false;
    details.isInertial = false;

    clockMs += 10;
    if (auto* p = peer())
    {
        send (position, held);
        const auto global = target->localPointToGlobal (position).toFloat();
        p->handleMouseWheel (juce::MouseInputSource::InputSourceType::mouse, p->globalToLocal (global), clockMs,
                             details);
    }
    else if (target != nullptr)
    {
        auto* under = componentUnder (*target, position);
        const auto local = under->getLocalPoint (target.getComponent(), position).toFloat();
        const juce::MouseEvent event (juce::Desktop::getInstance().getMainMouseSource(), local, held,
                                      juce::MouseInputSource::defaultPressure,
                                      juce::MouseInputSource::defaultOrientation, 0.0f, 0.0f, 0.0f, under, under,
                                      juce::Time (clockMs), local, juce::Time (clockMs), 0, false);
        under->mouseWheelMove (event, details);
    }
    lastPosition = position;
    return *this;
}

//==============================================================================
ModalDriver::ModalDriver()
{
    startTimer (20);
}

ModalDriver::~ModalDriver()
{
    stopTimer();
}

ModalDriver& ModalDriver::setText (const juce::String& editorName, const juce::String& text)
{
    textsToSet.set (editorName, text);
    return *this;
}

ModalDriver& ModalDriver::press (const juce::String& buttonText)
{
    buttonToPress = buttonText;
    return *this;
}

bool ModalDriver::waitUntilAnswered (int timeoutMs)
{
    return pumpUntil ([this] { return done; }, timeoutMs);
}

void ModalDriver::timerCallback()
{
    if (done)
        return;

    auto& modal = *juce::ModalComponentManager::getInstance();
    juce::AlertWindow* alert = nullptr;
    for (int i = 0; i < modal.getNumModalComponents() && alert == nullptr; ++i)
        alert = dynamic_cast<juce::AlertWindow*> (modal.getModalComponent (i));
    if (alert == nullptr || ! alert->isShowing())
        return;

    title = alert->getName();
    message = alert->*alertMessageMember (AlertMessageTag {});

    juce::Array<juce::TextButton*> found;
    for (auto* child : alert->getChildren())
    {
        if (auto* button = dynamic_cast<juce::TextButton*> (child))
        {
            buttons.add (button->getButtonText());
            found.add (button);
        }
        else if (auto* editor = dynamic_cast<juce::TextEditor*> (child))
        {
            fieldsBeforeAnswer.set (editor->getName(), editor->getText());
        }
    }

    for (const auto& name : textsToSet.getAllKeys())
    {
        if (auto* editor = alert->getTextEditor (name))
            editor->setText (textsToSet[name], juce::sendNotification);
        else
            ADD_FAILURE() << "the dialog \"" << title << "\" has no text field \"" << name << "\"";
    }

    stopTimer();
    done = true;

    if (found.isEmpty())
    {
        ADD_FAILURE() << "the dialog \"" << title << "\" has no button to press";
        alert->exitModalState (0);
        return;
    }

    const auto index = buttonToPress.isEmpty() ? 0 : buttons.indexOf (buttonToPress);
    if (index < 0)
    {
        ADD_FAILURE() << "the dialog \"" << title << "\" has no button \"" << buttonToPress << "\"";
        alert->exitModalState (0);
        return;
    }
    found[index]->triggerClick();
}
} // namespace GuiTest
