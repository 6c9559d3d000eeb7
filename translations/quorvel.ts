<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1">
<context>
    <name>ActivityTrackingStatus</name>
    <message>
        <source>Enhanced Tracking Active</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Basic Tracking Active</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Tracking Inactive</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>System-wide activity monitoring enabled</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>In-app activity monitoring only</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Start a timer to begin tracking</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Keys and clicks are counted in Quorvel only, while idle time is detected for the whole desktop</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Keys, clicks and idle time are counted in Quorvel only</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>ActivityTrackingStatusView</name>
    <message>
        <source>Failed to enable enhanced tracking: %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>You can manually enable it by running:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Enable Enhanced Tracking</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>For accurate productivity metrics across all applications:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>• Click &quot;Enable Now&quot; to automatically set up permissions
• Or follow manual setup instructions
• Requires one-time administrator permission</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Manual Setup</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Enable Now</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Enable Enhanced Activity Tracking</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Enhanced tracking monitors keyboard and mouse activity across all applications for accurate productivity metrics.&lt;br&gt;&lt;br&gt;This requires administrator permission to add your user to the system&apos;s input group.&lt;br&gt;&lt;br&gt;&lt;b&gt;You will need to log out and back in after enabling.&lt;/b&gt;</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Enable</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Success</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Enhanced tracking has been enabled.

Please log out and log back in for the changes to take effect.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>OK</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Error</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Close</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Enhanced tracking provides accurate metrics by monitoring activity across all applications, not just within Quorvel.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Option 1: Automatic Setup (Recommended)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Close this dialog and click the &quot;Enable Now&quot; button. You will be prompted for your administrator password.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Option 2: Manual Setup</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>1. Open terminal and run:
   sudo usermod -a -G input $USER

2. Log out and log back in

3. Restart Quorvel</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Manual setup steps</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Note: Basic tracking (in-app only) works without any special permissions and is suitable for most users.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>ApiMessage</name>
    <message>
        <source>Connection failed: %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Quorvel API not found. Please ensure the module is installed.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Server error: %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>URL or database not configured</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Invalid credentials or user does not exist</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Authentication failed</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Failed to get projects: %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Failed to get tasks</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Failed to get task details</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Error loading task details: </source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Failed to get settings</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Failed to check settings version</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Not authenticated</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Failed to upload screenshot</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Error: %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Authentication expired. Please login again.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Nothing answers at this address; check the address and its port number.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>No server by this name was found; check the address for typing errors.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The server did not answer in time; try again in a moment.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The server closed the connection before it answered; try again in a moment.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>This computer is not connected to a network; check its connection.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>A secure (https) connection could not be made. The server may answer on http:// instead: type http:// in front of the address.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>A secure (https) connection could not be made.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The server could not be reached; check the address and the network.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>This is not a server address; type one such as tracker.example.com.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The address answered, but not as a Quorvel server does; check the address.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Failed to load settings</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&quot;screenshot_time_interval&quot; is not a number: %1</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>AppBar</name>
    <message>
        <source>Back</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>CheckUrlScreen</name>
    <message>
        <source>Failed to connect. Please check your URL.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Enter the address without a user name or password (the part before &quot;@&quot;); you sign in on the next screen.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Please enter a URL</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Invalid URL</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>CheckUrlScreenView</name>
    <message>
        <source>Client URL</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Enter your Quorvel server URL to connect.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>tracker.example.com</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Server URL</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Check URL</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>ConfirmDialog</name>
    <message>
        <source>OK</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>DisplayFormat</name>
    <message>
        <source>%1h</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1h %2m</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1m</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 minutes</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 seconds</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 minute</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>MessageDialog</name>
    <message>
        <source>OK</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>NotificationSender</name>
    <message>
        <source>Open Quorvel</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Resume</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>PermissionHelper</name>
    <message>
        <source>Permission denied</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>ProjectListModel</name>
    <message>
        <source>Unnamed Project</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>ProjectTile</name>
    <message>
        <source>%1, today %2, this week %3</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>today</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>this week</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>ProjectsScreen</name>
    <message>
        <source>Failed to load projects</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>ProjectsScreenView</name>
    <message>
        <source>Projects</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Today</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>This Week</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>This Month</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Recency</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Hours</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Loading projects...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Please wait while we fetch your projects</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Oops! Something went wrong</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Retry</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>No projects found</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>You don&apos;t have any projects assigned yet</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Settings</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Logout</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Exit</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The timer of &quot;%1&quot; stops, after its last screenshot.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>the running task</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Are you sure you want to logout?</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Exit Application</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Are you sure you want to exit Quorvel completely?</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>RunningTimerBadgeView</name>
    <message>
        <source>Resume</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Paused (%1) since %2, %3</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Running, %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 · Paused (%2) since %3</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 · Paused (%2)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Resume timer</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>RunningTimerIndicator</name>
    <message>
        <source>Task</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Project</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Paused (%1) since %2</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>RunningTimerIndicatorView</name>
    <message>
        <source>Resume</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Paused timer: %1, %2, %3. Open task</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Running timer: %1, %2. Open task</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Resume timer</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>SearchRow</name>
    <message>
        <source>Type your search keyword here...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Search</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Refresh</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>ServerSettingsCache</name>
    <message>
        <source>Idle threshold is not a number (%1); using 5 minutes</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Capture mode is not text (%1); capturing all monitors</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Random timing is not a bool (%1); fixed interval</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>SettingsScreen</name>
    <message>
        <source>All Monitors (Combined)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Active Monitor Only</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>All Monitors Individually</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Capture all screens in a single image</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Capture only the monitor with mouse cursor</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Capture each monitor as separate images</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Which monitors to capture</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Enabled</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Disabled</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Screenshots taken randomly between 3-10 minutes</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Screenshots taken at fixed intervals</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 minutes</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Screenshots continue during inactivity</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Screenshots pause after %1 minutes of inactivity</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Error loading settings: %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Loaded from local storage (offline mode)</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>SettingsScreenView</name>
    <message>
        <source>Failed to update startup settings</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Settings</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Oops! Something went wrong</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Failed to load settings</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Retry</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>SCREENSHOT SETTINGS</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Capture Mode</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Random Screenshot</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Screenshot Interval</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Fixed time between screenshots</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Idle Threshold</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>ACTIVITY TRACKING</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>USER PREFERENCES</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Notifications</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Show desktop notifications for timer events</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Silent Mode</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Disable all sounds (including screenshots)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Start with System</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Launch Quorvel when computer starts</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>About Settings</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>These settings are read-only and configured by your administrator. They control how screenshots are captured during your work sessions.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Refresh Settings</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>ShortcutHelp</name>
    <message>
        <source>Keyboard shortcuts</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Close</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Esc</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Go back, or close a dialog</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Alt+Left</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Go back</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Enter</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Confirm a form or a dialog</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Tab</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Next control</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Shift+Tab</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Previous control</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Space</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Press the focused button or switch</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Up, Down</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Previous or next row of a list</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Left, Right</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Previous or next stage chip</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Home, End</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>First or last row of a list</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Page Up, Page Down</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>A screenful of rows up or down</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Enter or Space on a row</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Open it</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>F1 or ?</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Show these shortcuts</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>SignInScreen</name>
    <message>
        <source>Please enter username</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Please enter password</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Authentication failed</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Login failed. Please try again.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>SignInScreenView</name>
    <message>
        <source>Sign in</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Welcome back! Please login with your credentials.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Username</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Password</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Show password</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Hide password</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Change URL</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>SplashScreenView</name>
    <message>
        <source>Loading...</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>StopButton</name>
    <message>
        <source>Stop</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Stop timer</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>TaskDetailScreen</name>
    <message>
        <source>Failed to load task details</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Unnamed Task</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>No project</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>No task selected</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Error loading task details: the task has no id</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Error starting timer: </source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>the task has no id</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>no project selected</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Another task</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Error starting timer: the session did not start</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Timer started - running in background</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Timer stopped</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>TaskDetailScreenView</name>
    <message>
        <source>&quot;%1&quot; is currently being tracked. Do you want to stop the current timer and start tracking &quot;%2&quot;?</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Selected Task</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Oops! Something went wrong</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Retry</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Elapsed %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Timer Paused (Idle)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Timer Running</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Timer Stopped</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Resume Timer</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Stop Timer</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Start Timer</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Task details could not be loaded</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Today</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>This Week</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Type task description here</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Describe what you&apos;re working on...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Task description</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Recent Activity</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>No activity captured yet</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Timer Already Running</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Switch Task</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Screenshots on This Desktop</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>While a timer runs, Quorvel takes screenshots for your organisation&apos;s tracking server, as its administrator has set it up.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Your desktop asks you once whether Quorvel may take them: choose &lt;b&gt;Allow&lt;/b&gt; in its next question. It does not ask again.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>If you choose Deny, your time is still tracked, but no screenshots are sent.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Continue</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>TaskListModel</name>
    <message>
        <source>Unnamed Task</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>TaskTile</name>
    <message>
        <source>%1, timer paused</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1, timer running</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1, today %2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>today</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>TasksScreen</name>
    <message>
        <source>Failed to load tasks</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>No tasks available for this project</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Try adjusting your search or filters</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>No project selected</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Error loading tasks: the project has no id</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>All Tasks (%1)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Unknown</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>TasksScreenView</name>
    <message>
        <source>Test notification sent!</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Tasks View</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Today</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>This Week</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>This Month</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Swipe to see all stages →</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Loading tasks...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Oops! Something went wrong</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Retry</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>No tasks found</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Settings</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Test notification</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>TrackingEngine</name>
    <message>
        <source>sleep</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>idle</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Timer Started</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Now tracking time for &quot;%1&quot;</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Timer Paused - Idle</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Timer paused due to %1 minutes of inactivity</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Click &quot;Resume Timer&quot; in the app to continue</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Timer Paused</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Timer paused because the computer went to sleep</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Timer paused because the screen was locked</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Timer Resumed</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Timer resumed at %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Welcome back!</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Timer Stopped</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Total time tracked: %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Screenshots Not Saved</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Quorvel could not save %1 on disk (%2): %3. They are sent if the server can be reached before Quorvel closes.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>1 screenshot</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 screenshots</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Screenshots Unavailable</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Screenshots are not possible in this session: %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Test Notification</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>This is a test notification from Quorvel</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>If you see this, notifications are working!</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>TrayIcon</name>
    <message>
        <source>Open Quorvel</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>No timer running</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Paused at %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Resume</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Stop</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Tracking continues, screenshots included. Open Quorvel or stop the timer from the tray icon.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Quorvel keeps running. Open it again from the tray icon.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Quorvel is in the tray</source>
        <translation type="unfinished"></translation>
    </message>
</context>
</TS>
