// What the package downloader tells its owner (the update core), from the downloader's thread.
#pragma once

namespace quelo {

class DownloadObserver {
public:
    virtual ~DownloadObserver() = default;
    // The download is complete; fresh when packages were fetched in this run, false when all
    // were already present.
    virtual void OnFinished(bool fresh) = 0;
    virtual void OnProgress(int current, int total) = 0;
    // The download stopped; the status code (200..206) says why, GetErrorText the details.
    virtual void OnError(unsigned int status) = 0;
};

} // namespace quelo
