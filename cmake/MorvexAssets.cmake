# Shaders and pictures embedded into the renderer and the application.
# mv_add_renderer_assets(target) and mv_add_app_assets(target) are called by the top level.

function(mv_add_renderer_assets target)
endfunction()

function(mv_add_app_assets target)
endfunction()
