<?php
// Installs the shop site into an empty WordPress database and fills it:
// categories, tags, posts with featured and inline pictures, pages, uploads.
// Run by wordpress.sh with the PHP command line:
//     php install.php PORT CONTENT.json ASSETS_DIR ADMIN_PASSWORD
// A site that is already filled is left as it is.

if ($argc != 5) {
    fwrite(STDERR, "usage: php install.php PORT CONTENT.json ASSETS_DIR ADMIN_PASSWORD\n");
    exit(2);
}
[$_, $port, $content_file, $assets, $admin_password] = $argv;

// Debian's wp-config.php picks its settings file from these.
$_SERVER['HTTP_HOST'] = "127.0.0.1:$port";
$_SERVER['WORDPRESS_CONFIG'] = 'bench-sites';
$_SERVER['REQUEST_URI'] = '/';
$_SERVER['SERVER_NAME'] = '127.0.0.1';
define('WP_INSTALLING', true);

require '/usr/share/wordpress/wp-load.php';
require_once ABSPATH . 'wp-admin/includes/upgrade.php';
require_once ABSPATH . 'wp-admin/includes/file.php';
require_once ABSPATH . 'wp-admin/includes/media.php';
require_once ABSPATH . 'wp-admin/includes/image.php';
require_once ABSPATH . 'wp-admin/includes/taxonomy.php';

if (!is_blog_installed()) {
    $result = wp_install('Harbour Street Bakery', 'admin', 'admin@example.invalid', true, '', $admin_password);
    if (is_wp_error($result)) {
        fwrite(STDERR, "install failed: " . $result->get_error_message() . "\n");
        exit(1);
    }
}
wp_set_current_user(1);

if (get_option('bench_sites_filled')) {
    echo "already filled\n";
    exit(0);
}

switch_theme('twentytwentythree');
update_option('permalink_structure', '/%year%/%monthnum%/%postname%/');
update_option('posts_per_page', 5);
update_option('blogdescription', 'Bread, cakes and news from the harbour');

$content = json_decode(file_get_contents($content_file), true);

// Uploads first: posts and pages refer to them by id and address.
$uploads = [];
foreach ($content['uploads'] as $name) {
    $tmp = wp_tempnam($name);
    copy("$assets/$name", $tmp);
    $id = media_handle_sideload(['name' => $name, 'tmp_name' => $tmp], 0);
    if (is_wp_error($id)) {
        fwrite(STDERR, "upload of $name failed: " . $id->get_error_message() . "\n");
        exit(1);
    }
    $uploads[$name] = $id;
}

function image_block($id) {
    $url = wp_get_attachment_image_url($id, 'large');
    return "<!-- wp:image {\"id\":$id,\"sizeSlug\":\"large\"} -->\n" .
        "<figure class=\"wp-block-image size-large\"><img src=\"$url\" alt=\"\" class=\"wp-image-$id\"/></figure>\n" .
        "<!-- /wp:image -->\n";
}

function file_block($id) {
    $url = wp_get_attachment_url($id);
    return "<!-- wp:file {\"id\":$id} -->\n" .
        "<div class=\"wp-block-file\"><a href=\"$url\">Price list (PDF)</a></div>\n" .
        "<!-- /wp:file -->\n";
}

function insert_or_die($fields) {
    $id = wp_insert_post($fields, true);
    if (is_wp_error($id)) {
        fwrite(STDERR, "insert of {$fields['post_title']} failed: " . $id->get_error_message() . "\n");
        exit(1);
    }
    return $id;
}

foreach ($content['posts'] as $post) {
    $body = $post['content'];
    if ($post['inline_picture'] !== '') {
        $body .= image_block($uploads[$post['inline_picture']]);
    }
    $id = insert_or_die([
        'post_title' => $post['title'],
        'post_name' => $post['slug'],
        'post_date' => $post['date'],
        'post_content' => $body,
        'post_status' => 'publish',
        'post_category' => [wp_create_category($post['category'])],
        'tags_input' => $post['tags'],
    ]);
    if ($post['picture'] !== '') {
        set_post_thumbnail($id, $uploads[$post['picture']]);
    }
}

foreach ($content['pages'] as $page) {
    $body = $page['content'];
    if ($page['inline_picture'] !== '') {
        $body .= image_block($uploads[$page['inline_picture']]);
    }
    if ($page['download'] !== '') {
        $body .= file_block($uploads[$page['download']]);
    }
    insert_or_die([
        'post_title' => $page['title'],
        'post_name' => $page['slug'],
        'post_content' => $body,
        'post_status' => 'publish',
        'post_type' => 'page',
    ]);
}

// The sample post and page of a fresh install would only add noise.
wp_delete_post(1, true);
wp_delete_post(2, true);
flush_rewrite_rules(false);
update_option('bench_sites_filled', 1);
echo "filled\n";
