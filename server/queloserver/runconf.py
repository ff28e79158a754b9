"""Writes the nginx and gunicorn configurations of a server folder into its "run/" folder:
    python3 -m queloserver.runconf <server folder>
nginx listens on 127.0.0.1:<port>, serves "releases/" as static files (asking the application to
count package downloads), limits the dynamic endpoints per client address (429 past the rate)
and passes them to gunicorn on 127.0.0.1:<app_port>."""
import os
import sys

from .config import ServerConfig

NGINX = """# written by queloserver.runconf from server.ini; rewritten at every start
{user}worker_processes 2;
pid {run}/nginx.pid;
error_log {run}/nginx-error.log warn;
events {{ worker_connections 2048; }}
http {{
    access_log {run}/access.log combined;
    client_body_temp_path {run}/tmp/body;
    proxy_temp_path {run}/tmp/proxy;
    fastcgi_temp_path {run}/tmp/fastcgi;
    uwsgi_temp_path {run}/tmp/uwsgi;
    scgi_temp_path {run}/tmp/scgi;
    server_tokens off;
    sendfile on;
    keepalive_requests 100000;
    types {{ text/xml xml; text/plain txt; }}
    default_type application/octet-stream;
    limit_req_zone $binary_remote_addr zone=clients:10m rate={rate}r/s;
    limit_req_status 429;
    limit_req_log_level warn;
    upstream app {{ server 127.0.0.1:{app_port}; }}
    server {{
        listen 127.0.0.1:{port};
        disable_symlinks on;
        location /releases/ {{
            root {folder};
            location ~ ^/releases/[^/]+/[^/]+/(packs|patch)/ {{
                root {folder};
                auth_request /_download;
            }}
        }}
        location = /_download {{
            internal;
            proxy_pass http://app/_download;
            proxy_pass_request_body off;
            proxy_set_header Content-Length "";
            proxy_set_header X-Original-URI $request_uri;
            proxy_set_header X-Original-Range $http_range;
        }}
        location ~ ^/(check4update|check4install|report|ci/report)$ {{
            limit_req zone=clients burst={burst} nodelay;
            proxy_pass http://app;
            proxy_set_header Host $host;
        }}
        location /dashboard {{
{allow}            deny all;
            proxy_pass http://app;
        }}
        location = /healthz {{
            allow 127.0.0.1;
            deny all;
            proxy_pass http://app;
        }}
        location / {{ return 404; }}
    }}
}}
"""

GUNICORN = """# written by queloserver.runconf from server.ini; rewritten at every start
bind = "127.0.0.1:{app_port}"
workers = {workers}
worker_class = "sync"
pidfile = "{run}/gunicorn.pid"
errorlog = "{run}/gunicorn.log"
accesslog = None
raw_env = ["QUELO_SERVER_CONFIG={folder}"]
chdir = "{src}"
timeout = 60
graceful_timeout = 10


def worker_exit(server, worker):
    # the counters kept in memory go to the database before the worker ends
    import queloserver.wsgi
    queloserver.wsgi.application.close()
"""


def others_can_enter(path):
    """Whether a user without rights of its own reaches path: every folder up to the root lets
    others pass (o+x) and path itself lets them list it (o+r)."""
    path = os.path.abspath(path)
    if not os.path.isdir(path) or not os.stat(path).st_mode & 0o005 == 0o005:
        return False
    while True:
        parent = os.path.dirname(path)
        if parent == path:
            return True
        if not os.stat(parent).st_mode & 0o001:
            return False
        path = parent


def write(folder):
    cfg = ServerConfig(folder)
    run = cfg.run_dir
    for sub in ("", "tmp", "tmp/body", "tmp/proxy", "tmp/fastcgi", "tmp/uwsgi", "tmp/scgi"):
        os.makedirs(os.path.join(run, sub), exist_ok=True)
    user = ""
    if os.geteuid() == 0:
        if others_can_enter(cfg.releases):
            # nginx's workers leave root: they need the temporary folders and read the releases
            import pwd
            nobody = pwd.getpwnam("nobody")
            for sub in ("tmp", "tmp/body", "tmp/proxy", "tmp/fastcgi", "tmp/uwsgi", "tmp/scgi"):
                os.chown(os.path.join(run, sub), nobody.pw_uid, nobody.pw_gid)
            user = "user nobody nogroup;\n"
        else:
            print("runconf: %s is closed to other users (a parent without o+x): nginx's workers stay root"
                  % cfg.releases, file=sys.stderr)
            user = "user root root;\n"
    allow = "".join("            allow %s;\n" % a for a in cfg.dashboard_allow)
    values = dict(user=user, run=run, folder=cfg.folder, port=cfg.port, app_port=cfg.app_port,
                  rate=cfg.rate, burst=cfg.burst, allow=allow, workers=cfg.workers,
                  src=os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
    with open(os.path.join(run, "nginx.conf"), "w") as f:
        f.write(NGINX.format(**values))
    with open(os.path.join(run, "gunicorn.conf.py"), "w") as f:
        f.write(GUNICORN.format(**values))
    return cfg


if __name__ == "__main__":
    c = write(sys.argv[1])
    print("%d %d" % (c.port, c.app_port))
