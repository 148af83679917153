/*
 * Builds the test data and the engine set-up that the protocol tests share. Engine callbacks end
 * in one recording function, which stores each as text under a mutex, and the wait functions pump
 * messages until that record, the transport or the link reaches the wanted state. The fixture
 * empties the two process-wide lists before and after a test, and unhooks the transport from an
 * engine before destroying it. The block builders fill their data from an index, so a test can
 * predict each byte.
 */
#include "ProtocolTestTools.h"

#include "protocol/ZarroChordsetList.h"
#include "protocol/ZarroProjectList.h"

RecordingListener::~RecordingListener()
{
    // An engine may outlive its listener, for example when a failed assertion leaves a test early,
    // so the listener takes itself out of the engines here.
    HidSequenceManager::removeListenerFromAllEngines (this);
}

void RecordingListener::add (const juce::String& call)
{
    {
        std::lock_guard<std::mutex> lock (m_mutex);
        m_calls.add (call);
        if (juce::MessageManager::existsAndIsCurrentThread())
            m_messageThreadCalls.add (call);
    }
    // The hook runs after the lock is released, so it can call calls(), has() or clear() without
    // deadlocking on the non-recursive mutex.
    if (onCall)
        onCall (call);
}

juce::StringArray RecordingListener::calls() const
{
    std::lock_guard<std::mutex> lock (m_mutex);
    return m_calls;
}

juce::StringArray RecordingListener::messageThreadCalls() const
{
    std::lock_guard<std::mutex> lock (m_mutex);
    return m_messageThreadCalls;
}

int RecordingListener::count (const juce::String& prefix) const
{
    int n = 0;
    // Counts on a copy, so callbacks from other threads can go on recording meanwhile.
    for (auto& c : calls())
        if (c.startsWith (prefix))
            ++n;
    return n;
}

void RecordingListener::clear()
{
    std::lock_guard<std::mutex> lock (m_mutex);
    m_calls.clear();
    m_messageThreadCalls.clear();
}

HidSequenceManager::Timing testTiming()
{
    HidSequenceManager::Timing t;
    t.chordsetTimeoutMs = 300;
    t.exchangeTimeoutMs = 600;
    return t;
}

juce::MemoryBlock bytes (std::initializer_list<int> values)
{
    juce::MemoryBlock b;
    for (auto v : values)
    {
        const auto byte = static_cast<juce::uint8> (v);
        // Keeps the low eight bits of each value, so 256 would become 0.
        b.append (&byte, 1);
    }
    return b;
}

juce::MemoryBlock firstBlock (int followingCount, const juce::String& name)
{
    juce::MemoryBlock b (4096, true);
    auto* d = static_cast<juce::uint8*> (b.getData());
    d[0] = 0x83;
    d[1] = 0x49;
    for (int i = 2; i < 4020; ++i)
        d[i] = static_cast<juce::uint8> (i * 7);
    // The limit of 33 bytes includes the terminating zero, so at most 32 bytes of name are kept,
    // at 4020 to 4052.
    name.copyToUTF8 (reinterpret_cast<char*> (d + 4020), 33);
    d[4092] = static_cast<juce::uint8> (followingCount);
    return b;
}

juce::MemoryBlock followingBlock (int index)
{
    juce::MemoryBlock b (4096, true);
    auto* d = static_cast<juce::uint8*> (b.getData());
    d[0] = 's';
    d[1] = 'e';
    // The index shifts the pattern: byte 2 is 15 in block 1 and 28 in block 2, so swapped blocks
    // show up in a comparison.
    for (int i = 2; i < 4096; ++i)
        d[i] = static_cast<juce::uint8> (i + index * 13);
    return b;
}

juce::String hexOf (const juce::MemoryBlock& block)
{
    return juce::String::toHexString (block.getData(), (int)block.getSize(), 0);
}

void EngineTest::SetUp()
{
    ZarroProjectList::getInstance()->clear();
    ZarroChordsetList::getInstance()->clear();
    makeEngine (testTiming());
}

void EngineTest::makeEngine (HidSequenceManager::Timing timing)
{
    if (engine != nullptr)
    {
        // The transport must drop its pointer to the old engine before that engine is destroyed.
        transport.setListener (nullptr);
        engine.reset();
    }
    engine = std::make_unique<HidSequenceManager> (&transport, timing);
    transport.setListener (engine.get());
    engine->addListener (&listener);
    // Marks the engine connected directly, since no connection poll runs in this fixture.
    engine->m_isConnected = true;
}

void EngineTest::TearDown()
{
    transport.setListener (nullptr);
    engine.reset();
    ZarroProjectList::getInstance()->clear();
    ZarroChordsetList::getInstance()->clear();
}

bool EngineTest::waitForCall (const juce::String& call, int timeoutMs)
{
    return morlaine::test::pumpMessagesUntil ([&] { return listener.has (call); }, timeoutMs);
}

bool EngineTest::waitForCount (const juce::String& prefix, int n, int timeoutMs)
{
    return morlaine::test::pumpMessagesUntil ([&] { return listener.count (prefix) >= n; },
                                              timeoutMs);
}

bool EngineTest::waitForSent (size_t n, int timeoutMs)
{
    return morlaine::test::pumpMessagesUntil ([&] { return transport.sentCount() >= n; },
                                              timeoutMs);
}

bool EngineTest::waitForLinkFree (int timeoutMs)
{
    return morlaine::test::pumpMessagesUntil ([&] { return engine->getRequestor()->isLinkFree(); },
                                              timeoutMs);
}
