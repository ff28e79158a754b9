"""gunicorn's entry: the application of the configuration folder named by QUELO_SERVER_CONFIG."""
from .app import make_app

application = make_app()
