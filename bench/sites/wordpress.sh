#!/bin/bash
# A WordPress shop site (Debian's wordpress with its twentytwentythree
# theme): posts in categories with tags, pages, uploaded pictures with their
# scaled copies, pretty permalinks (/YYYY/MM/slug/), five posts a page.
# A private Apache and a private MariaDB, both bound to 127.0.0.1, keep their
# files in the work folder; the only file outside it is WordPress's settings
# file for this site, /etc/wordpress/config-bench-sites.php (Debian's
# WordPress reads its settings from there and nowhere else). Starting again
# reuses what is there; a site built for another port is built anew.
name=wordpress
port=8703
dbport=${DBPORT:-3316}
. "$(dirname "$0")/lib.sh"

wpconf=/etc/wordpress/config-bench-sites.php
mysql_sock() { echo "$(state)/mysqld.sock"; }

db_start() {
    local st
    st=$(state)
    if [ ! -d "$st/db/mysql" ]; then
        rm -rf "$st/db"
        mariadb-install-db --no-defaults --datadir="$st/db" --user=root --skip-test-db \
            --auth-root-authentication-method=socket >"$st/db-init.log" 2>&1 ||
            { tail -n 20 "$st/db-init.log" >&2; die "mariadb-install-db failed"; }
    fi
    running "$st/mysqld.pid" && return 0
    port_open "$dbport" && die "port $dbport on 127.0.0.1 is already in use (DBPORT=... chooses another)"
    setsid mariadbd --no-defaults --datadir="$st/db" --user=root --bind-address=127.0.0.1 \
        --port="$dbport" --socket="$(mysql_sock)" --pid-file="$st/mysqld.pid" \
        --log-error="$st/mysqld.err" </dev/null >/dev/null 2>&1 &
    local pid=$!
    wait_port "$dbport" "$pid" "$st/mysqld.err"
    # mariadbd writes its own pid file; ours is the same process.
    echo "$pid" >"$st/mysqld.pid"
}

sql() { mariadb --no-defaults --socket="$(mysql_sock)" -u root "$@"; }

# write_config PASSWORD: the settings file Debian's WordPress reads for this site.
write_config() {
    local st salts
    st=$(state)
    salts=$(for k in AUTH_KEY SECURE_AUTH_KEY LOGGED_IN_KEY NONCE_KEY AUTH_SALT SECURE_AUTH_SALT \
        LOGGED_IN_SALT NONCE_SALT; do
        printf "define('%s', '%s');\n" "$k" "$(head -c 32 /dev/urandom | base64 | tr -d '\n/+=')"
    done)
    mkdir -p /etc/wordpress
    cat >"$wpconf.tmp" <<PHP
<?php
// Written by bench/sites/wordpress.sh: the bench's WordPress on 127.0.0.1:$port.
define('DB_NAME', 'benchwp');
define('DB_USER', 'benchwp');
define('DB_PASSWORD', '$1');
define('DB_HOST', '127.0.0.1:$dbport');
define('WP_HOME', 'http://127.0.0.1:$port');
define('WP_SITEURL', 'http://127.0.0.1:$port');
define('WP_CONTENT_DIR', '$st/wp-content');
define('WP_CONTENT_URL', 'http://127.0.0.1:$port/wp-content');
define('DISABLE_WP_CRON', true);
define('AUTOMATIC_UPDATER_DISABLED', true);
define('WP_HTTP_BLOCK_EXTERNAL', true);
$salts
\$table_prefix = 'wp_';
PHP
    chmod 640 "$wpconf.tmp"
    chgrp www-data "$wpconf.tmp"
    mv "$wpconf.tmp" "$wpconf"
}

write_apache_conf() {
    local st m=/usr/lib/apache2/modules
    st=$(state)
    mkdir -p "$st/run"
    cat >"$st/apache.conf" <<CONF
# Written by bench/sites/wordpress.sh
ServerRoot "$st"
DefaultRuntimeDir "$st/run"
PidFile "$st/apache.pid"
Mutex file:$st/run default
Listen 127.0.0.1:$port
ServerName 127.0.0.1
User www-data
Group www-data
LoadModule mpm_prefork_module $m/mod_mpm_prefork.so
LoadModule authz_core_module $m/mod_authz_core.so
LoadModule alias_module $m/mod_alias.so
LoadModule dir_module $m/mod_dir.so
LoadModule env_module $m/mod_env.so
LoadModule mime_module $m/mod_mime.so
LoadModule rewrite_module $m/mod_rewrite.so
LoadModule php_module $m/libphp8.2.so
StartServers 4
MaxRequestWorkers 16
ErrorLog "$st/apache-error.log"
LogFormat "%h %t \"%r\" %>s %b \"%{User-Agent}i\"" bench
CustomLog "$st/apache-access.log" bench
TypesConfig /etc/mime.types
DocumentRoot /usr/share/wordpress
DirectoryIndex index.php index.html
SetEnv WORDPRESS_CONFIG bench-sites
<FilesMatch "\.php\$">
    SetHandler application/x-httpd-php
</FilesMatch>
<Directory />
    AllowOverride None
    Require all denied
</Directory>
<Directory /usr/share/wordpress>
    Options FollowSymLinks
    Require all granted
    RewriteEngine On
    RewriteBase /
    RewriteRule ^index\.php\$ - [L]
    RewriteCond %{REQUEST_FILENAME} !-f
    RewriteCond %{REQUEST_FILENAME} !-d
    RewriteRule . /index.php [L]
</Directory>
Alias /wp-content "$st/wp-content"
<Directory "$st/wp-content">
    Options FollowSymLinks
    Require all granted
</Directory>
<Directory /usr/share/wordpress/wp-content/themes>
    Require all granted
</Directory>
CONF
}

# build: database, settings, content folder and the filled site, once per port.
build() {
    local st pw
    st=$(state)
    if [ "$(cat "$st/built-for" 2>/dev/null)" != "$port" ]; then
        say "$name: building the site in $st"
        sql -e "DROP DATABASE IF EXISTS benchwp" || die "cannot reach the database"
        rm -rf "$st/wp-content" "$st/assets" "$st/built-for"
    fi
    pw=$(cat "$st/db-password" 2>/dev/null) || true
    if [ -z "$pw" ]; then
        pw=$(head -c 24 /dev/urandom | base64 | tr -d '\n/+=')
        (umask 077 && echo "$pw" >"$st/db-password")
    fi
    sql <<SQL || die "database set-up failed"
CREATE DATABASE IF NOT EXISTS benchwp;
CREATE USER IF NOT EXISTS 'benchwp'@'127.0.0.1' IDENTIFIED BY '$pw';
ALTER USER 'benchwp'@'127.0.0.1' IDENTIFIED BY '$pw';
GRANT ALL ON benchwp.* TO 'benchwp'@'127.0.0.1';
SQL
    write_config "$pw"
    mkdir -p "$st/wp-content/themes" "$st/wp-content/plugins" "$st/wp-content/uploads"
    ln -sfn /usr/share/wordpress/wp-content/themes/twentytwentythree "$st/wp-content/themes/twentytwentythree"
    [ -f "$st/assets/manual.pdf" ] || /usr/bin/python3 "$sites_here/assets.py" "$st/assets" ||
        die "assets.py failed"
    /usr/bin/python3 "$sites_here/content.py" wordpress "$st/content.json" || die "content.py failed"
    [ -f "$st/admin-password" ] ||
        (umask 077 && head -c 18 /dev/urandom | base64 | tr -d '\n/+=' >"$st/admin-password")
    php "$sites_here/wordpress/install.php" "$port" "$st/content.json" "$st/assets" \
        "$(cat "$st/admin-password")" >"$st/install.log" 2>&1 ||
        { tail -n 20 "$st/install.log" >&2; die "the WordPress install failed"; }
    echo "$port" >"$st/built-for"
}

site_start() {
    need_packages apache2:apache2 /usr/lib/apache2/modules/libphp8.2.so:libapache2-mod-php \
        mariadbd:mariadb-server mariadb:mariadb-client /usr/share/wordpress/wp-load.php:wordpress \
        /usr/share/wordpress/wp-content/themes/twentytwentythree:wordpress-theme-twentytwentythree \
        /usr/lib/python3/dist-packages/PIL:python3-pil
    local st
    st=$(state)
    mkdir -p "$st"
    # A site rebuilt for another port under a running server would serve
    # addresses of the new port from the old one.
    running "$st/apache.pid" && served_here "$(cat "$st/built-for" 2>/dev/null)"
    db_start
    build
    if ! running "$st/apache.pid"; then
        refuse_busy_port
        write_apache_conf
        apache2 -f "$st/apache.conf" -k start >"$st/apache-start.log" 2>&1 ||
            { cat "$st/apache-start.log" >&2; die "apache2 did not start"; }
        for _ in $(seq 100); do [ -s "$st/apache.pid" ] && break; sleep 0.1; done
        wait_port "$port" "$(cat "$st/apache.pid")" "$st/apache-error.log"
    fi
    start_url /
}

site_stop() {
    local st
    st=$(state)
    stop_pidfile "$st/apache.pid"
    stop_pidfile "$st/mysqld.pid"
}

site_main "$@"
