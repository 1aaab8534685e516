<?php
// Copy to config.php next to upload.php and edit. This file only returns settings: requesting it
// over the web runs it and shows nothing.
//
// Keys are stored as SHA-256 hashes, never in clear. Make one with:
//   php -r 'echo hash("sha256", "the-key-you-give-out"), "\n";'
return [
    // Where uploaded files go: a folder the web server can write to, outside the web root.
    'storage_dir' => '/var/lib/vesk-files',
    // The address of this script as users reach it; links are built from it. Empty: derived from
    // the request.
    'public_url' => '',
    // Largest file, in bytes. PHP's own upload_max_filesize and post_max_size must allow it.
    'max_bytes' => 100 * 1024 * 1024,
    // How many bytes of unexpired files one key may have on the server.
    'user_bytes' => 500 * 1024 * 1024,
    // How long a file stays, in seconds.
    'keep_secs' => 7 * 24 * 3600,
    // Key name => SHA-256 of the key. The name is what quotas are counted by.
    'keys' => [
        // 'alice' => '2bb80d537b1da3e38bd30361aa855686bde0eacd7162fef6a25fe97bf527a25b',
    ],
];
