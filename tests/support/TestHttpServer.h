/*
 * Runs a tiny HTTP responder on a background thread, one connection at a time and one request per
 * connection. The thread reads the request, stores it, copies the current reply and sends it back.
 * The test's thread meets the server thread only in the stored requests and the reply, both
 * guarded by one mutex, and in the stop flag. A reply set later applies to requests not yet
 * stored; until one is set, the body is empty.
 */
#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

/**
    A small HTTP server on 127.0.0.1 for tests: answers every request with the same reply and keeps
    what it received. Started on a free port by the constructor, stopped by the destructor.
*/
class TestHttpServer
{
public:
    struct Request
    {
        std::string method, path, contentType, body;
        juce::int64 receivedAtMs = 0;
    };

    TestHttpServer()
    {
        listener.createListener (0, "127.0.0.1");
        port = listener.getBoundPort();
        // Started last, so the port is already fixed when the thread runs and can be read without
        // the lock.
        thread = std::thread ([this] { serve(); });
    }

    ~TestHttpServer()
    {
        // Set before the listener closes, so that the wait it ends leads out of the loop. The join
        // still waits for a connection being handled.
        stopping = true;
        listener.close();
        thread.join();
    }

    /** The base address, e.g. "http://127.0.0.1:40123". */
    std::string address() const { return "http://127.0.0.1:" + std::to_string (port); }

    /** What every request gets back (status 200). */
    void setReply (std::string body)
    {
        const std::lock_guard<std::mutex> lock (mutex);
        reply = std::move (body);
    }

    std::vector<Request> getRequests() const
    {
        const std::lock_guard<std::mutex> lock (mutex);
        return requests;
    }

    int getPort() const noexcept { return port; }

private:
    void serve()
    {
        while (! stopping)
        {
            std::unique_ptr<juce::StreamingSocket> connection (listener.waitForNextConnection());

            if (connection == nullptr)
                continue;

            handle (*connection);
        }
    }

    // Appends whatever has arrived, up to 64 KB, without waiting for a full buffer. False after 5
    // s of silence, on an error or when the peer has closed.
    static bool readSome (juce::StreamingSocket& socket, std::string& into)
    {
        if (socket.waitUntilReady (true, 5000) != 1)
            return false;

        char buffer[65536];
        const int got = socket.read (buffer, (int) sizeof (buffer), false);

        if (got <= 0)
            return false;

        into.append (buffer, (size_t) got);
        return true;
    }

    void handle (juce::StreamingSocket& socket)
    {
        std::string text;

        while (text.find ("\r\n\r\n") == std::string::npos)
            if (! readSome (socket, text))
                return;

        const auto headerEnd = text.find ("\r\n\r\n");
        const auto headers = juce::String (text.substr (0, headerEnd));
        Request request;
        const auto firstLine = headers.upToFirstOccurrenceOf ("\r\n", false, false);
        request.method = firstLine.upToFirstOccurrenceOf (" ", false, false).toStdString();
        // "POST /a HTTP/1.1" gives "/a": the text between the first two spaces.
        request.path = firstLine.fromFirstOccurrenceOf (" ", false, false).upToFirstOccurrenceOf (" ", false, false).toStdString();
        request.receivedAtMs = juce::Time::currentTimeMillis();
        size_t contentLength = 0;

        for (const auto& line : juce::StringArray::fromLines (headers))
        {
            const auto name = line.upToFirstOccurrenceOf (":", false, false).trim().toLowerCase();
            const auto value = line.fromFirstOccurrenceOf (":", false, false).trim();

            if (name == "content-length")
                contentLength = (size_t) value.getLargeIntValue();
            else if (name == "content-type")
                request.contentType = value.toStdString();
        }

        // The read that completed the headers may already hold the start of the body; the 4 skips
        // the blank line's "\r\n\r\n".
        std::string body = text.substr (headerEnd + 4);

        // Without a Content-Length this reads nothing more. A body cut short is still stored and
        // answered.
        while (body.size() < contentLength)
            if (! readSome (socket, body))
                break;

        request.body = body;
        std::string answer;

        {
            // Stored before the reply goes out, so a client that has its answer finds its request
            // in getRequests(). The lock ends before the slow sending.
            const std::lock_guard<std::mutex> lock (mutex);
            requests.push_back (request);
            answer = reply;
        }

        const auto response = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: "
                            + std::to_string (answer.size()) + "\r\nConnection: close\r\n\r\n" + answer;
        // The socket may take only part of a large reply at a time.
        for (size_t sent = 0; sent < response.size();)
        {
            if (socket.waitUntilReady (false, 5000) != 1)
                break;

            const int n = socket.write (response.data() + sent, (int) (response.size() - sent));

            if (n > 0)
                sent += (size_t) n;
        }

        socket.close();
    }

    juce::StreamingSocket listener;
    int port = 0;
    std::atomic<bool> stopping { false };
    mutable std::mutex mutex;
    std::string reply;
    std::vector<Request> requests;
    std::thread thread;
};
