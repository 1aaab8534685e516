<?php
// Reference upload script for Vesk's file sharing.
//
//   POST (multipart, field "file", header "X-Vesk-Key")  store the file, answer its link
//   GET                                                   the probe: this server's limits
//   GET ?f=ID                                             download a stored file
//
// Settings and keys come from config.php next to this file (see config.example.php). Files are
// kept under random names in storage_dir, which should lie outside the web root; they are only
// ever sent back as downloads (attachment, nosniff, sandboxed), never run or shown inline.

declare(strict_types=1);

function answer(int $status, array $body): void {
    http_response_code($status);
    header('Content-Type: application/json');
    header('X-Content-Type-Options: nosniff');
    header('Cache-Control: no-store');
    echo json_encode($body, JSON_UNESCAPED_SLASHES | JSON_UNESCAPED_UNICODE), "\n";
    exit;
}

function fail(int $status, string $error): void {
    answer($status, ['ok' => false, 'error' => $error]);
}

function loadConfig(): array {
    $file = __DIR__ . '/config.php';
    if (!is_file($file)) fail(500, 'The upload script has no config.php yet');
    $c = require $file;
    if (!is_array($c) || empty($c['storage_dir'])) fail(500, 'config.php is incomplete');
    return $c + ['public_url' => '', 'max_bytes' => 100 << 20, 'user_bytes' => 500 << 20,
                 'keep_secs' => 7 * 24 * 3600, 'keys' => []];
}

// The key's name, or null. Every configured hash is compared, in constant time each.
function keyName(array $config, string $key): ?string {
    if ($key === '') return null;
    $hash = hash('sha256', $key);
    $found = null;
    foreach ($config['keys'] as $name => $stored) {
        if (is_string($stored) && hash_equals(strtolower($stored), $hash)) $found = (string)$name;
    }
    return $found;
}

function storage(array $config): string {
    $dir = rtrim($config['storage_dir'], '/');
    if (!is_dir($dir) && !mkdir($dir, 0700, true) && !is_dir($dir)) fail(500, 'The storage folder cannot be created');
    return $dir;
}

// Stored files: ID (32 hex digits) holds the bytes, ID.json what we know about them.
function metaOf(string $dir, string $id): ?array {
    $m = @file_get_contents("$dir/$id.json");
    $m = $m === false ? null : json_decode($m, true);
    return is_array($m) ? $m : null;
}

// Removes expired files; returns bytes of unexpired files per key name.
function sweep(string $dir): array {
    $used = [];
    $now = time();
    foreach (glob("$dir/*.json") ?: [] as $metaFile) {
        $id = basename($metaFile, '.json');
        if (!preg_match('/^[0-9a-f]{32}$/', $id)) continue;
        $m = metaOf($dir, $id);
        if ($m === null || ($m['expires'] ?? 0) <= $now) {
            @unlink("$dir/$id");
            @unlink($metaFile);
            continue;
        }
        $used[$m['key']] = ($used[$m['key']] ?? 0) + (int)$m['size'];
    }
    return $used;
}

function publicUrl(array $config): string {
    if ($config['public_url'] !== '') return $config['public_url'];
    $https = !empty($_SERVER['HTTPS']) && $_SERVER['HTTPS'] !== 'off';
    $path = strtok($_SERVER['REQUEST_URI'] ?? '/', '?');
    return ($https ? 'https' : 'http') . '://' . ($_SERVER['HTTP_HOST'] ?? 'localhost') . $path;
}

function download(array $config, string $id): void {
    $dir = storage($config);
    if (!preg_match('/^[0-9a-f]{32}$/', $id)) { http_response_code(404); exit; }
    $m = metaOf($dir, $id);
    if ($m === null || $m['expires'] <= time() || !is_file("$dir/$id")) { http_response_code(404); exit; }
    $name = (string)$m['name'];
    $ascii = preg_replace('/[^A-Za-z0-9._ -]/', '_', $name);
    header('Content-Type: application/octet-stream');
    header('Content-Disposition: attachment; filename="' . $ascii . '"; filename*=UTF-8\'\'' . rawurlencode($name));
    header('X-Content-Type-Options: nosniff');
    header("Content-Security-Policy: default-src 'none'; sandbox");
    header('Content-Length: ' . filesize("$dir/$id"));
    readfile("$dir/$id");
    exit;
}

function upload(array $config): void {
    $keyName = keyName($config, (string)($_SERVER['HTTP_X_VESK_KEY'] ?? ''));
    if ($keyName === null) fail(403, 'This upload key is not accepted here');
    $f = $_FILES['file'] ?? null;
    if (!is_array($f) || is_array($f['error'])) {
        // PHP drops the whole form, with a warning, when it passes post_max_size.
        $warning = error_get_last()['message'] ?? '';
        if (stripos($warning, 'POST') !== false && stripos($warning, 'limit') !== false) {
            fail(413, 'The file is too big for this server');
        }
        fail(400, 'No file received');
    }
    if ($f['error'] === UPLOAD_ERR_INI_SIZE || $f['error'] === UPLOAD_ERR_FORM_SIZE) fail(413, 'The file is too big for this server');
    if ($f['error'] !== UPLOAD_ERR_OK || !is_uploaded_file($f['tmp_name'])) fail(400, 'The upload did not arrive whole');
    $size = (int)$f['size'];
    if ($size > $config['max_bytes']) fail(413, sprintf('File is too big (max %d MB)', intdiv((int)$config['max_bytes'], 1 << 20)));

    $dir = storage($config);
    $lock = fopen("$dir/.lock", 'c');
    if ($lock === false || !flock($lock, LOCK_EX)) fail(500, 'The storage folder cannot be locked');
    $used = sweep($dir)[$keyName] ?? 0;
    if ($used + $size > $config['user_bytes']) fail(413, 'Your space on this server is used up; older files expire in time');

    $id = bin2hex(random_bytes(16));
    $name = basename(str_replace('\\', '/', (string)$f['name']));
    $name = preg_replace('/[\x00-\x1f\x7f]/', '', $name);
    if ($name === '' || $name === '.' || $name === '..') $name = 'file';
    if (!move_uploaded_file($f['tmp_name'], "$dir/$id")) fail(500, 'The file could not be stored');
    @chmod("$dir/$id", 0600);
    $expires = time() + (int)$config['keep_secs'];
    $meta = ['name' => $name, 'size' => $size, 'expires' => $expires, 'key' => $keyName];
    if (file_put_contents("$dir/$id.json", json_encode($meta), LOCK_EX) === false) {
        @unlink("$dir/$id");
        fail(500, 'The file could not be stored');
    }
    flock($lock, LOCK_UN);
    answer(200, ['ok' => true, 'url' => publicUrl($config) . '?f=' . $id, 'name' => $name,
                 'size' => $size, 'expires' => $expires]);
}

$config = loadConfig();
$method = $_SERVER['REQUEST_METHOD'] ?? 'GET';
if ($method === 'POST') upload($config);
if ($method === 'GET' && isset($_GET['f'])) download($config, (string)$_GET['f']);
if ($method === 'GET') {
    $dir = storage($config);
    $lock = fopen("$dir/.lock", 'c');
    if ($lock !== false && flock($lock, LOCK_EX)) sweep($dir);
    answer(200, ['ok' => true, 'max_bytes' => (int)$config['max_bytes'],
                 'user_bytes' => (int)$config['user_bytes'], 'keep_secs' => (int)$config['keep_secs']]);
}
fail(405, 'Only GET and POST are answered here');
